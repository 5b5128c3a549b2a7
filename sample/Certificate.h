// Self-signed certificates for an HTTPS server on loopback, made in-process with OpenSSL.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace digin::sample {

// A certificate and its private key. Only the certificate is written to disk (as the PEM
// file a client trusts); the key stays in memory and goes with the last copy.
struct TCertificate {
  std::string CertFile;
  std::shared_ptr<X509> Cert;
  std::shared_ptr<EVP_PKEY> Key;

  bool Valid() const { return Cert && Key; }
};

// A fresh P-256 key and a self-signed certificate for 127.0.0.1 and localhost, or for `host`
// alone when given, valid for `days`; the certificate is written to `certFile`. An invalid
// certificate (the reason in `error`) when OpenSSL or the file fails.
TCertificate MakeCertificate(const std::string& certFile, const std::string& host, int days,
                             std::string& error);

}  // namespace digin::sample
