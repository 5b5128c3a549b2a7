// The firmware database's update server on loopback for the window: a real HTTPS server with
// a certificate made for the test, serving one model's index and the images it names.
#pragma once

#include <string>

#include "WindowFixture.h"
#include "database/TestServer.h"

namespace digin::test {

class TUpdateServer {
 public:
  TUpdateServer()
      : FCertificate(MakeCertificate(FFolder.Path(), "server")), FServer(FCertificate) {}

  // Points a database at this server (set before the window is built).
  void Use(TDatabaseSettings& settings) const {
    settings.UpdateServerAddress = FServer.BaseUrl();
    settings.CaBundle = FCertificate.CertFile;
  }
  // Serves an index with these versions and an image for each record it names.
  void Serve(const TOffer& offer, const std::string& model = "Rundamer") {
    const std::string folder = "/" + model + "/DigIn/";
    FServer.Put(folder + kIndexFileName, IndexText(offer));
    for (const TImageSection& section : kOfferSections) {
      const std::string& version = offer.*section.Version;
      if (!version.empty())
        FServer.Put(folder + section.Prefix + " " + version + ".hex", ":00000001FF\r\n");
    }
  }
  TTestServer& Server() { return FServer; }

 private:
  TTempFolder FFolder;
  TCertificate FCertificate;
  TTestServer FServer;
};

}  // namespace digin::test
