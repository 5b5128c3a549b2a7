#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileWrite.h"
#include "platform/NoFollowOpen.h"
#include "platform/UniqueFd.h"

namespace digin {

namespace {

bool Failed(const std::string& what, const std::string& path, std::string& error) {
  error = what + " \"" + path + "\": " + std::strerror(errno);
  return false;
}

}  // namespace

bool AppendLine(const std::string& path, std::string_view line, std::string& error) {
  // Never through a link planted in its place: the line would land in whatever it points to.
  // Read as well as written, for the look at the last byte.
  const TUniqueFd fd = OpenRegularFile(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0600, error);
  if (!fd.Valid()) return false;
  TightenOwnFile(fd.Get());
  // The lock makes the look at the last byte and the write one step for every appender; it
  // goes with the descriptor.
  while (::flock(fd.Get(), LOCK_EX) != 0)
    if (errno != EINTR) return Failed("cannot lock", path, error);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Failed("cannot read the size of", path, error);
  std::string bytes;
  if (st.st_size > 0) {
    char last = '\n';
    if (::pread(fd.Get(), &last, 1, st.st_size - 1) != 1)
      return Failed("cannot read the end of", path, error);
    if (last != '\n') bytes += '\n';
  }
  bytes.append(line);
  bytes += '\n';
  // A write that fails (a full disk) takes back what it wrote of the line, so that no line is
  // left cut short by it: a cut line then tells of a process killed in the middle of its write.
  // Shrinking the file needs no room; the lock keeps every other appender's lines out of reach.
  const auto takeBack = [&](int err) {
    while (::ftruncate(fd.Get(), st.st_size) != 0 && errno == EINTR) {
    }
    error = WriteFailureText(path, err);
    return false;
  };
  if (!WriteAllToFile(fd.Get(), bytes)) return takeBack(errno);
  if (::fdatasync(fd.Get()) != 0) return takeBack(errno);
  return true;
}

}  // namespace digin
