#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/FileWrite.h"
#include "platform/NoFollowOpen.h"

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

void TAtomicFile::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTempName.empty() && FFolder.Valid()) ::unlinkat(FFolder.Get(), FTempName.c_str(), 0);
  FTempName.clear();
}

bool TAtomicFile::Open() {
  Discard();
  std::string error;
  FFolder = OpenParentFolder(FTarget, FLeaf, error);
  if (!FFolder.Valid()) {
    FError = "cannot create a file beside \"" + FTarget + "\": " + error;
    return false;
  }
  // What stands at the target now, itself: a link there is replaced, not judged by its file.
  struct stat existing {};
  const bool replaces =
      ::fstatat(FFolder.Get(), FLeaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  const bool own = BelowTrustedFolder(FTarget);
  // A new file outside a trusted folder is created with 0666 so that the kernel applies the
  // umask (reading the umask would change it for every thread meanwhile).
  const bool umasked = !replaces && !own;
  mode_t mode = 0600;
  if (replaces && !own && S_ISREG(existing.st_mode) && existing.st_uid == ::geteuid())
    mode = existing.st_mode & 0777;
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int err = EEXIST;
  // A hidden name beside the target: the rename stays on one file system, and a folder
  // listing never shows the half-written file under a name the tool looks for.
  for (int attempt = 0; attempt < 100 && FFd < 0 && err == EEXIST; ++attempt) {
    std::string candidate = "." + FLeaf + ".";
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    FFd = ::openat(FFolder.Get(), candidate.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, umasked ? 0666 : 0600);
    err = errno;
    if (FFd >= 0) FTempName = candidate;
  }
  if (FFd < 0) {
    FError = Reason("cannot create a file beside", FTarget, err);
    return false;
  }
  if (!umasked && ::fchmod(FFd, mode) != 0) {
    FError = Reason("cannot set the mode of a file beside", FTarget, errno);
    Discard();
    return false;
  }
  return true;
}

bool TAtomicFile::Write(std::string_view data) {
  if (FFd < 0) {
    FError = "write to \"" + FTarget + "\" before it was opened";
    return false;
  }
  if (WriteAllToFile(FFd, data)) return true;
  FError = WriteFailureText(FTarget, errno);
  return false;
}

bool TAtomicFile::Commit() {
  if (FFd < 0) {
    FError = "commit of \"" + FTarget + "\" before it was opened";
    return false;
  }
  // A full disk may show itself only here, when the data goes to the disk.
  if (::fsync(FFd) != 0) {
    FError = WriteFailureText(FTarget, errno);
    Discard();
    return false;
  }
  const int closed = ::close(FFd);
  FFd = -1;
  if (closed != 0) {
    FError = WriteFailureText(FTarget, errno);
    Discard();
    return false;
  }
  if (::renameat(FFolder.Get(), FTempName.c_str(), FFolder.Get(), FLeaf.c_str()) != 0) {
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

bool CopyFileAtomically(const std::string& source, const std::string& target, std::string& error,
                        TSourceLinks links) {
  const TUniqueFd opened = OpenRegularFile(
      source, O_RDONLY | (links == TSourceLinks::Refuse ? O_NOFOLLOW : 0), 0, error);
  if (!opened.Valid()) return false;
  const int in = opened.Get();
  TAtomicFile file(target);
  bool ok = file.Open();
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Reason("cannot read", source, errno);
      return false;
    }
    if (n == 0) break;
    ok = file.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ok = ok && file.Commit();
  if (!ok) error = file.Error();
  return ok;
}

}  // namespace digin
