// The one way the tool writes bytes to a file it keeps (the log, the history, a file written
// atomically), and how a failed write is named. A test gives the disk a size here, so that a
// full disk is seen through the real code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace digin {

// One write(2) of what fits, retried when a signal interrupts it; the bytes written (fewer
// than `data` holds when the disk fills up), or -1 with errno set.
ssize_t WriteToFile(int fd, std::string_view data);
// All of `data`; false with errno set once a write fails.
bool WriteAllToFile(int fd, std::string_view data);

// Whether errno `err` means that the disk (or the user's quota) has no room left.
bool NoRoomLeft(int err);
// Why FILE could not be written, for errno `err`: "cannot write "FILE": <reason>", and for a
// full disk (or quota) "the disk is full: cannot write "FILE"".
std::string WriteFailureText(const std::string& file, int err);

// For tests: while it lives, writes through WriteToFile of this process find only `bytes` of
// room on the disk, shared by all files and threads; then a write is cut short and the next
// one fails with ENOSPC. Room comes back with AddRoom or when the object dies.
class TScopedDiskRoom {
 public:
  explicit TScopedDiskRoom(std::size_t bytes);
  ~TScopedDiskRoom();
  TScopedDiskRoom(const TScopedDiskRoom&) = delete;
  TScopedDiskRoom& operator=(const TScopedDiskRoom&) = delete;
  void AddRoom(std::size_t bytes);
};

}  // namespace digin
