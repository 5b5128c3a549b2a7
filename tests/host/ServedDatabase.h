// An update server that offers NewOffer() with the controller's and the DSP's images of
// SmallImages(), for the runs that gather their firmware from it.
#pragma once

#include <string>

#include "database/TestServer.h"
#include "support/FirmwareOffer.h"

namespace digin::test {

inline void ServeNewOffer(TTestServer& server) {
  const TOffer offer = NewOffer();
  // Without the bundle's short version, unlike IndexText().
  std::string index =
      "[PROGRAMMER]\r\nVersion=2,007\r\n[DIGIN_UPDATE]\r\nVersion=" + offer.Bundle + "\r\n";
  for (const TImageSection& section : kOfferSections) {
    index += std::string("[") + section.Name + "]\r\nVersion=" + offer.*section.Version +
             "\r\nFilenamePrefix=" + section.Prefix + "\r\n";
  }
  server.Put("/Rundamer/DigIn/selvarondigin.mol", index);
  const TRunImages images = SmallImages();
  server.Put("/Rundamer/DigIn/" + ImageName(offer.Controller, "DIGIN PIC"),
             HexText(images.Controller));
  server.Put("/Rundamer/DigIn/" + ImageName(offer.Dsp, "DIGIN DSP"), HexText(images.Dsp));
}

}  // namespace digin::test
