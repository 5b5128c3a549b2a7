/*
 * Wraps the sample certificate maker and loopback server so that a failure in either becomes a
 * test failure carrying its error text.
 */
#include "database/TestServer.h"

#include <gtest/gtest.h>

namespace digin::test {

namespace {
constexpr int kCertificateDays = 2;
}

TCertificate MakeCertificate(const std::string& folder, const std::string& name,
                             const std::string& host) {
  std::string error;
  TCertificate cert =
      sample::MakeCertificate(folder + name + ".pem", host, kCertificateDays, error);
  // ADD_FAILURE lets the test run on, so the caller still receives the invalid certificate.
  if (!cert.Valid()) ADD_FAILURE() << "no certificate: " << error;
  return cert;
}

TTestServer::TTestServer(const TCertificate& certificate)
    : sample::TLoopbackHttpsServer(certificate) {
  if (!Valid()) ADD_FAILURE() << "the test server does not start: " << Error();
}

}  // namespace digin::test
