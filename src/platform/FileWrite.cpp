/*
 * Sends bytes to a descriptor and words the failures. WriteAllToFile repeats WriteToFile on what
 * is left, and WriteToFile asks Take how much may go out before it calls write(2). Take draws on
 * gRoom, an atomic counter that TScopedDiskRoom sets, raises and lifts for the whole process.
 */
#include "platform/FileWrite.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace digin {

namespace {

// The room a test left on the disk; below zero: no limit.
std::atomic<long long> gRoom{-1};

// How much of `size` the test's disk takes now (all of it without a test's limit).
std::size_t Take(std::size_t size) {
  long long room = gRoom.load();
  for (;;) {
    if (room < 0) return size;
    const long long taken = std::min<long long>(room, static_cast<long long>(size));
    // A failed exchange loads the current room into `room`, so the next round works out `taken`
    // afresh. With room 10 and size 25 this takes 10 and leaves 0; the next call takes 0.
    if (gRoom.compare_exchange_weak(room, room - taken)) return static_cast<std::size_t>(taken);
  }
}

}  // namespace

ssize_t WriteToFile(int fd, std::string_view data) {
  const std::size_t size = Take(data.size());
  if (size == 0 && !data.empty()) {
    errno = ENOSPC;
    return -1;
  }
  for (;;) {
    const ssize_t n = ::write(fd, data.data(), size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool WriteAllToFile(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = WriteToFile(fd, data);
    if (n < 0) return false;
    // A zero return sets no errno and would make this loop spin.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool NoRoomLeft(int err) {
  return err == ENOSPC || err == EDQUOT;
}

std::string WriteFailureText(const std::string& file, int err) {
  if (NoRoomLeft(err)) return "the disk is full: cannot write \"" + file + "\"";
  return "cannot write \"" + file + "\": " + std::strerror(err);
}

TScopedDiskRoom::TScopedDiskRoom(std::size_t bytes) {
  gRoom.store(static_cast<long long>(bytes));
}

TScopedDiskRoom::~TScopedDiskRoom() {
  gRoom.store(-1);
}

void TScopedDiskRoom::AddRoom(std::size_t bytes) {
  gRoom.fetch_add(static_cast<long long>(bytes));
}

}  // namespace digin
