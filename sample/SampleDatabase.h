// The sample firmware database, for the demo and its tests: for each device model the images
// of the five processors, the index and the help document, laid out as the update server
// holds them (<root>/<Model>/DigIn/). It is made by the build (digin-sample-db) and served by
// digin-sample-server; nothing of it is committed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "SampleImages.h"
#include "database/IndexSections.h"
#include "firmware/DeviceVersion.h"

namespace digin::sample {

inline constexpr std::array<TSelvaronDevice, 2> kSampleModels = {TSelvaronDevice::mdPelto,
                                                                 TSelvaronDevice::mdRundamer};

struct TSampleNotes {
  const char* Title;
  std::array<const char*, 2> Lines;
};

// The update bundle of the sample release: newer than any simulated module starts with.
struct TSampleBundle {
  const char* Version;
  std::uint8_t ShortVersion;
  TSampleNotes Notes;
};
inline constexpr TSampleBundle kSampleBundle = {
    "B001.02.000",
    2,
    {"DIGIN update 1.02", {"Sample release for the demo", "All five processors"}}};

// The help document's version in [PROGRAMMER]; the tool's own version is named there too.
inline constexpr double kSampleHelpVersion = 1.1;

struct TSampleImage {
  TIndexRecord Record;  // the index section that names it
  const char* Version;
  const char* Prefix;                     // file name prefix
  std::size_t RecordBytes;                // data bytes a HEX record
  std::array<TImageSegment, 2> Segments;  // a Size of 0: unused
  TSampleNotes Notes;
};

// Sizes as real images have them, inside each processor's range: the controller's
// application from 0x1000 up to 0x7FFF, the DSP in 0x10000-0x7FFFF (at most 448 KiB), the
// XMOS in 0x0000-0xFFFF. The PWM DAC board takes records of at most 32 bytes, and its
// controller image leaves the board's version texts (0x1E1A0-0x1E1DF) alone.
inline constexpr std::array<TSampleImage, 5> kSampleImages = {{
    {TIndexRecord::irPic,
     "C001.02.000",
     "DIGIN PIC",
     16,
     {{{0x1000, 0x5C00}, {0x7800, 0x400}}},
     {"Controller 1.02", {"Faster start after an update", "Front display shows the sample rate"}}},
    {TIndexRecord::irDsp,
     "D001.02.000",
     "DIGIN DSP",
     32,
     {{{0x10000, 0x58000}, {0x70000, 0x2000}}},
     {"DSP 1.02", {"New minimum-phase filter", "Lower idle noise"}}},
    {TIndexRecord::irXmos,
     "X001.01.000",
     "DIGIN XMOS",
     32,
     {{{0x0000, 0xB800}, {}}},
     {"XMOS 1.01", {"USB audio class 2 at 384 kHz", "Quicker clock switching"}}},
    {TIndexRecord::irPWMDACPic,
     "P001.01.000",
     "PWMDAC PIC",
     32,
     {{{0x00000, 0xA000}, {0x1E000, 0x180}}},
     {"PWM DAC controller 1.01", {"Steadier start-up", "Temperature read-out"}}},
    {TIndexRecord::irPWMDACDsp,
     "W001.01.000",
     "PWMDAC DSP",
     32,
     {{{0x0000, 0x6000}, {}}},
     {"PWM DAC DSP 1.01", {"Improved noise shaping", "Soft mute on rate changes"}}},
}};

// Writes the database of every model below `root`, which must be new, empty, or an earlier
// output (it holds the marker file that this writes); the models' folders there are made
// anew. Every file is signed by the sample key, whose key files go to the root
// (SampleSigning.h). False with the reason in `error`. The same release always gives the same
// bytes.
bool WriteSampleDatabase(const std::string& root, std::string& error);

// The marker file of an output folder.
inline constexpr const char* kSampleMarkerFile = ".digin-sample-db";

}  // namespace digin::sample
