// The manifest of one module backup: what was read from which module, into which file, and
// each file's SHA-256, so that a restore can refuse files that changed since.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace digin {

inline constexpr char kManifestFileName[] = "manifest.ini";
// The kind of the version area's entry; the images are 'C', 'D' and 'X'.
inline constexpr char kVersionAreaKind = 'V';

struct TBackupFile {
  char Kind = 'C';
  std::string File;  // a plain name in the backup's folder
  std::uint32_t First = 0;
  std::uint32_t Last = 0;
  std::string Version;  // the processor's version as the module reported it; "" for none
  std::string Prefix;   // and its file-name prefix
  std::string Sha256;
  // The processor's version record was valid when it was read: an erased or half-written
  // processor ("?000.00.000") is backed up all the same, but is no state to go back to.
  bool ValidVersion = true;
};

struct TBackupManifest {
  std::string Model;
  std::string Serial;  // as the module gave it, in the manifest's form (ManifestSerial)
  std::string Created;
  std::string BundleVersion;
  std::vector<TBackupFile> Files;  // the images, then the version area

  const TBackupFile* Find(char Kind) const;
};

// Writes the manifest into the folder atomically; false with the reason in Error.
bool WriteBackupManifest(const std::string& Folder, const TBackupManifest& Manifest,
                         std::string& Error);
// Reads a folder's manifest; false with the reason in Error when it is missing or holds
// anything that cannot be used as it stands (a file name that is not a plain name, a range
// or kind that is not the module's).
bool ReadBackupManifest(const std::string& Folder, TBackupManifest& Manifest, std::string& Error);

// A serial number in the form the manifest keeps it and a restore compares it in: an INI value
// has no blanks at its ends.
std::string ManifestSerial(std::string_view Serial);

}  // namespace digin
