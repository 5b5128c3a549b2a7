/*
 * Makes a key and a self-signed certificate in memory, writes the certificate as PEM and returns
 * both. MakeCertificate checks the host name first, then makes the key, fills and signs the
 * certificate, encodes it and saves it. Each step that fails ends the call with an empty
 * TCertificate and a reason in `error`, so a valid result also means that the file was written.
 * Temporary OpenSSL objects are held by unique_ptr, the returned ones by shared_ptr.
 */
#include "Certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/AtomicFile.h"

namespace digin::sample {
namespace {

constexpr long kSecondsPerDay = 24 * 60 * 60;
constexpr int kSerialBytes = 16;

// The free function is a template argument, so the deleter carries no state and the pointers below
// need no deleter passed when they are made.
template <typename T, void (*Free)(T*)>
struct TFree {
  void operator()(T* p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TBignum = std::unique_ptr<BIGNUM, TFree<BIGNUM, BN_free>>;
using TExtension = std::unique_ptr<X509_EXTENSION, TFree<X509_EXTENSION, X509_EXTENSION_free>>;

// Reports the oldest error in OpenSSL's queue, usually the closest to the cause, and clears the
// rest so that a later failure does not report a stale one. With an empty queue the text is `what`
// alone.
std::string OpenSslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

// A host name goes into the extension's text unquoted: a ',' or ':' would add entries.
bool IsPlainHostName(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

// The certificate is passed as issuer and subject alike, as it signs itself; the key identifier
// values "hash" and "keyid" are worked out from it. X509_add_ext appends (-1) a copy, so the
// extension made here is freed on return.
bool AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  const TExtension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

bool SetRandomSerial(X509* cert) {
  unsigned char bytes[kSerialBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // BN_bin2bn reads the most significant byte first, so this clears the top bit of the whole
  // number: 0xC3 becomes 0x43. The encoded serial then needs no leading zero byte and stays within
  // 16 bytes.
  bytes[0] &= 0x7F;  // a positive number
  const TBignum number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) != nullptr;
}

}  // namespace

TCertificate MakeCertificate(const std::string& certFile, const std::string& host, int days,
                             std::string& error) {
  if (!host.empty() && !IsPlainHostName(host)) {
    error = "not a plain host name: " + host;
    return {};
  }
  const std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) {
    error = OpenSslError("cannot make a key");
    return {};
  }
  const std::shared_ptr<X509> cert(X509_new(), X509_free);
  const std::string commonName = host.empty() ? "localhost" : host;
  const std::string altNames = host.empty() ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + host;
  // What "openssl req -x509" makes: a self-signed CA certificate that names its hosts.
  const bool made =
      cert && X509_set_version(cert.get(), 2) == 1 && SetRandomSerial(cert.get()) &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kSecondsPerDay) &&
      X509_set_pubkey(cert.get(), key.get()) == 1 &&
      X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1 &&
      AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
      AddExtension(cert.get(), NID_subject_key_identifier, "hash") &&
      AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always") &&
      AddExtension(cert.get(), NID_subject_alt_name, altNames) &&
      X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  // The order above matters: the public key is set before the subject key identifier is hashed
  // from it, the authority identifier copies that one, and the signature comes last because it
  // covers all the rest. Version 2 stands for X.509 v3, which extensions require.
  if (!made) {
    error = OpenSslError("cannot make the certificate");
    return {};
  }
  const TBio pem(BIO_new(BIO_s_mem()));
  char* data = nullptr;
  if (!pem || PEM_write_bio_X509(pem.get(), cert.get()) != 1) {
    error = OpenSslError("cannot encode the certificate");
    return {};
  }
  // `data` points into the BIO's own buffer, which is not zero-terminated, so the size goes with
  // it and `pem` must outlive the write.
  const long size = BIO_get_mem_data(pem.get(), &data);
  if (!WriteFileAtomically(certFile, std::string_view(data, static_cast<std::size_t>(size)),
                           error)) {
    return {};
  }
  return {certFile, cert, key};
}

}  // namespace digin::sample
