// The firmware a test offers: six versions as an index offers them (or a module holds them),
// the index text of a local database or an update server, small images by target, and a
// model's local database folder written with both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "database/UpdateDatabase.h"
#include "support/HexImage.h"
#include "support/TempDir.h"

namespace digin::test {

// Six versions, by section: what an index offers or what a module holds; empty leaves a
// record out (a module then holds none).
struct TOffer {
  std::string Bundle = "B001.00.000";
  // The bundle's short version: the simulated module's own, so that equal texts are current.
  int BundleShortVersion = 1;
  std::string Controller = "C001.00.000";
  std::string Dsp = "D001.00.000";
  std::string Xmos = "X001.00.000";
  std::string PwmdacController = "P001.00.000";
  std::string PwmdacDsp = "W001.00.000";
  std::string BundleInfoTitle;
  std::vector<std::string> BundleInfo;  // the release notes' lines
  std::string ProgrammerVersion = "2,007";
};

// The default versions with one of them changed.
inline TOffer With(std::string TOffer::*field, std::string version) {
  TOffer offer;
  offer.*field = std::move(version);
  return offer;
}

// The five image sections of an index, the file name prefix of their images and the field
// of an offer that gives their version.
struct TImageSection {
  const char* Name;
  const char* Prefix;
  std::string TOffer::*Version;
};
inline constexpr TImageSection kOfferSections[] = {
    {"PIC_FIRMWARE", "DIGIN PIC", &TOffer::Controller},
    {"DSP_FIRMWARE", "DIGIN DSP", &TOffer::Dsp},
    {"XMOS_FIRMWARE", "DIGIN XMOS", &TOffer::Xmos},
    {"PWMDAC_PIC_FIRMWARE", "PWMDACPIC", &TOffer::PwmdacController},
    {"PWMDAC_DSP_FIRMWARE", "PWMDACDSP", &TOffer::PwmdacDsp},
};

// The index text of an offer, as the local database and the update server hold it.
inline std::string IndexText(const TOffer& offer) {
  std::string text = "[PROGRAMMER]\r\nVersion=" + offer.ProgrammerVersion + "\r\n";
  if (!offer.Bundle.empty()) {
    text += "[DIGIN_UPDATE]\r\nVersion=" + offer.Bundle + "\r\n";
    text += "ShortVersion=" + std::to_string(offer.BundleShortVersion) + "\r\n";
    if (!offer.BundleInfoTitle.empty()) text += "InfoTitle=" + offer.BundleInfoTitle + "\r\n";
    if (!offer.BundleInfo.empty()) {
      text += "InfoLines=" + std::to_string(offer.BundleInfo.size()) + "\r\n";
      for (std::size_t i = 0; i < offer.BundleInfo.size(); ++i)
        text += "Info" + std::to_string(i + 1) + "=" + offer.BundleInfo[i] + "\r\n";
    }
  }
  for (const TImageSection& section : kOfferSections) {
    const std::string& version = offer.*section.Version;
    if (version.empty()) continue;
    text += std::string("[") + section.Name + "]\r\nVersion=" + version +
            "\r\nFilenamePrefix=" + section.Prefix + "\r\n";
  }
  return text;
}

// The images of a run, by target.
struct TRunImages {
  THexRuns Controller, Dsp, Xmos, PwmdacController, PwmdacDsp;
};

// A controller image whose first application page already carries the bootloader's mark at
// bytes 6 and 7, as the signed page reads back: then the memory equals the image byte for byte.
inline std::vector<std::uint8_t> SignedPage(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> page = Pattern(size, seed);
  page[6] = 0x0D;
  page[7] = 0x60;
  return page;
}

// Small images: a few lines each, the board's as its sequence tests number their commands.
inline TRunImages SmallImages() {
  TRunImages images;
  images.Controller = {{0x1000, SignedPage(0x60, 0x31)}, {0x2000, Pattern(0x40, 0x5A)}};
  images.Dsp = {{0x10000, Pattern(0x60, 0x22)}};
  images.Xmos = {{0x0000, Pattern(0x60, 0x44)}};
  images.PwmdacController = {{0x0000, Pattern(40, 0x11)}};
  images.PwmdacDsp = {{0x18000, Pattern(48, 0x22)}};
  return images;
}

// Every version newer than the simulated module's.
inline TOffer NewOffer() {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  offer.Controller = "C002.01.000";
  offer.Dsp = "D002.01.000";
  offer.Xmos = "X002.01.000";
  offer.PwmdacController = "P002.01.000";
  offer.PwmdacDsp = "W002.01.000";
  return offer;
}

// The file name of an offered record, as the index's prefixes make it.
inline std::string ImageName(const std::string& version, const std::string& prefix) {
  TVersionInfo record;
  record.SetVersion(version);
  record.SetFilenamePrefix(prefix);
  return record.FullFilename();
}

// A model's local database folder below a documents folder.
inline std::filesystem::path DatabaseFolderIn(const std::filesystem::path& documents,
                                              const std::string& model = "Rundamer") {
  return documents / "Selvaron" / model / "DigIn";
}

// The local index of a model's database folder.
inline void WriteLocalIndexIn(const std::filesystem::path& documents, const TOffer& offer,
                              const std::string& model = "Rundamer") {
  const std::filesystem::path folder = DatabaseFolderIn(documents, model);
  std::filesystem::create_directories(folder);
  WriteWholeFile(folder / kIndexFileName, IndexText(offer));
}

// The local database of a model: its index and the image of each offered processor.
inline void WriteDatabaseIn(const std::filesystem::path& documents, const TOffer& offer,
                            const TRunImages& images, const std::string& model = "Rundamer") {
  WriteLocalIndexIn(documents, offer, model);
  const auto image = [&](const std::string& version, const char* prefix, const THexRuns& runs) {
    if (!version.empty())
      WriteWholeFile(DatabaseFolderIn(documents, model) / ImageName(version, prefix),
                     HexText(runs));
  };
  image(offer.Controller, "DIGIN PIC", images.Controller);
  image(offer.Dsp, "DIGIN DSP", images.Dsp);
  image(offer.Xmos, "DIGIN XMOS", images.Xmos);
  image(offer.PwmdacController, "PWMDACPIC", images.PwmdacController);
  image(offer.PwmdacDsp, "PWMDACDSP", images.PwmdacDsp);
}

}  // namespace digin::test
