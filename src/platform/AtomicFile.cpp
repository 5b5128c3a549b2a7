/*
 * Replaces a file by filling a temporary sibling, flushing it and renaming it over the target. The
 * calls must come in the order Open, Write as often as needed, Commit; Write and Commit refuse
 * while FFd is negative. FFd and FTempName say what is left to clean up, and Discard, which the
 * destructor also runs, releases both. The two free functions run the whole sequence on a local
 * object, so an early return cleans up by itself.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace digin {

namespace {

std::string Reason(const std::string& what, const std::string& name, int err) {
  return what + " \"" + name + "\": " + std::strerror(err);
}

}  // namespace

TAtomicFile::TAtomicFile(std::string Target) : FTarget(std::move(Target)) {}

TAtomicFile::~TAtomicFile() {
  Discard();
}

// Both fields are reset, so a second call does nothing, and Open can use it to drop an unfinished
// earlier attempt.
void TAtomicFile::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
  FTempName.clear();
}

bool TAtomicFile::Open() {
  Discard();
  // A hidden name beside the target: the rename stays on one file system, and a folder
  // listing never shows the half-written file under a name the tool looks for.
  const auto slash = FTarget.rfind('/');
  // The slash stays with the folder: "/tmp/a.txt" splits into "/tmp/" and "a.txt", while a bare
  // "a.txt" has an empty folder and the temporary file lands in the working directory.
  const std::string folder = slash == std::string::npos ? "" : FTarget.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? FTarget : FTarget.substr(slash + 1);
  // Created with 0666 so that the kernel applies the umask (reading the umask would change
  // it for every thread meanwhile); a file being replaced keeps the mode it had.
  struct stat existing {};
  const bool replaces = ::stat(FTarget.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Starting at EEXIST lets the first attempt run; after that only a name already taken is worth
  // another try, and any other error ends the loop.
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && FFd < 0 && err == EEXIST; ++attempt) {
    std::string candidate = folder + "." + name + ".";
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    FFd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    err = errno;
    if (FFd >= 0) FTempName = candidate;
  }
  if (FFd < 0) {
    FError = Reason("cannot create a file beside", FTarget, err);
    return false;
  }
  // The mask strips the file type bits from st_mode and keeps the permission, setuid, setgid and
  // sticky bits.
  if (replaces) ::fchmod(FFd, existing.st_mode & 07777);
  return true;
}

bool TAtomicFile::Write(std::string_view data) {
  if (FFd < 0) {
    FError = "write to \"" + FTarget + "\" before it was opened";
    return false;
  }
  // write may take only part: if 4 of 10 bytes go out, the next round offers the other 6.
  while (!data.empty()) {
    const ssize_t n = ::write(FFd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      FError = Reason("cannot write", FTarget, errno);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TAtomicFile::Commit() {
  if (FFd < 0) {
    FError = "commit of \"" + FTarget + "\" before it was opened";
    return false;
  }
  // Flushed before the rename, so that after a crash the target name does not stand for data that
  // never reached the disk.
  if (::fsync(FFd) != 0) {
    FError = Reason("cannot write", FTarget, errno);
    Discard();
    return false;
  }
  const int closed = ::close(FFd);
  // Cleared before the result is looked at, or Discard would close the same number again, which
  // another thread may own by then.
  FFd = -1;
  if (closed != 0) {
    FError = Reason("cannot write", FTarget, errno);
    Discard();
    return false;
  }
  if (::rename(FTempName.c_str(), FTarget.c_str()) != 0) {
    FError = Reason("cannot replace", FTarget, errno);
    Discard();
    return false;
  }
  FTempName.clear();
  return true;
}

bool WriteFileAtomically(const std::string& target, std::string_view data, std::string& error) {
  TAtomicFile file(target);
  const bool ok = file.Open() && file.Write(data) && file.Commit();
  if (!ok) error = file.Error();
  return ok;
}

bool CopyFileAtomically(const std::string& source, const std::string& target, std::string& error) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = Reason("cannot open", source, errno);
    return false;
  }
  TAtomicFile file(target);
  bool ok = file.Open();
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Reason("cannot read", source, errno);
      ::close(in);
      return false;
    }
    if (n == 0) break;
    ok = file.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::close(in);
  // A failed Open or Write skips the commit, so a partial copy never replaces the target.
  ok = ok && file.Commit();
  if (!ok) error = file.Error();
  return ok;
}

}  // namespace digin
