#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
  FTempName.clear();
}

bool TAtomicFile::Open() {
  Discard();
  // A hidden name beside the target: the rename stays on one file system, and a folder
  // listing never shows the half-written file under a name the tool looks for.
  const auto slash = FTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : FTarget.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? FTarget : FTarget.substr(slash + 1);
  std::string pattern = folder + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  FFd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (FFd < 0) {
    FError = Reason("cannot create a file beside", FTarget, errno);
    return false;
  }
  FTempName = buffer.data();
  // mkstemp makes the file private; a database file is an ordinary document.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(FFd, 0666 & ~mask);
  return true;
}

bool TAtomicFile::Write(std::string_view data) {
  if (FFd < 0) {
    FError = "write to \"" + FTarget + "\" before it was opened";
    return false;
  }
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
  if (::fsync(FFd) != 0) {
    FError = Reason("cannot write", FTarget, errno);
    Discard();
    return false;
  }
  const int closed = ::close(FFd);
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
  ok = ok && file.Commit();
  if (!ok) error = file.Error();
  return ok;
}

}  // namespace digin
