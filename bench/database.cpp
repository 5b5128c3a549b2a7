// Firmware database: how long reading and writing the local index take, and an offline
// check (the local index read, the server refused at once), the work done each time a
// module attaches without network.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database/UpdateDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MicrosecondsPerCall(int calls, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "digin-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  digin::TDatabaseSettings settings;
  settings.UpdateServerAddress = "https://127.0.0.1:1/";  // nothing listens: refused at once
  digin::TUpdateFirwmareVersion db(folder, settings);
  db.CheckLatestSoftwareVersion(false);  // makes the default index
  const std::string index = db.GetIndexFilename();
  digin::TVersionInfo records[6];
  for (int i = 0; i < 40; ++i) records[0].AddInfoLine("A release note line of ordinary length");

  const double read = MicrosecondsPerCall(2000, [&] {
    db.ReadIndexFile(index, records[0], records[1], records[2], records[3], records[4], records[5],
                     true);
  });
  const double write = MicrosecondsPerCall(200, [&] {
    db.WriteIndexFile(index, records[0], records[1], records[2], records[3], records[4],
                      records[5]);
  });
  const double offline = MicrosecondsPerCall(50, [&] { db.CheckLatestSoftwareVersion(false); });
  fs::remove_all(folder);

  std::printf("index_read_us: %.1f\n", read);
  std::printf("index_write_us: %.1f\n", write);
  std::printf("offline_check_us: %.1f\n", offline);
  return 0;
}
