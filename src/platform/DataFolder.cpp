#include "platform/DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/NoFollowOpen.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace digin {

namespace {

// Deeper than the tool ever nests (backups/SERIAL/DATE): what lies below is not its own.
constexpr int kMaxDepth = 6;
const std::string kElsewhere = "choose another data folder with --data-dir DIR";

TDataFolderVerdict JudgeStat(const struct stat& st, const std::string& path, bool top) {
  const std::string what =
      top ? "the data folder " + path : "the folder " + path + " in the data folder";
  const uid_t own = ::geteuid();
  if (!S_ISDIR(st.st_mode)) return {what + " is not a folder", "move it away, or " + kElsewhere};
  if (st.st_uid != own) {
    return {what + " belongs to user " + std::to_string(st.st_uid) + ", not to you (user " +
                std::to_string(own) + ")",
            "run sudo chown -R " + std::to_string(own) + " " + path + ", or " + kElsewhere};
  }
  if ((st.st_mode & 022) != 0) return {what + " is writable by others", "run chmod go-w " + path};
  return {};
}

// Judges the folder open as `fd` and the folders in it; narrows them to 0700 with `tighten`.
TDataFolderVerdict Walk(int fd, const std::string& path, bool top, bool tighten, int depth) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return {"cannot look at the folder " + path + ": " + std::strerror(errno), kElsewhere};
  if (TDataFolderVerdict verdict = JudgeStat(st, path, top); !verdict.Fit()) return verdict;
  if (tighten && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
  if (depth >= kMaxDepth) return {};
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(::dup(fd)), &::closedir);
  if (!dir) return {};  // nothing in it can be listed, so nothing in it can be used either
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A link is judged as a link: the tool never follows one out of its folder.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      folders.push_back(name);
  }
  for (const std::string& name : folders) {
    const TUniqueFd inner(
        ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string innerPath = path + "/" + name;
    if (!inner.Valid()) {
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
      if (TDataFolderVerdict verdict = JudgeStat(st, innerPath, false); !verdict.Fit())
        return verdict;
      continue;
    }
    if (TDataFolderVerdict verdict = Walk(inner.Get(), innerPath, false, tighten, depth + 1);
        !verdict.Fit())
      return verdict;
  }
  return {};
}

}  // namespace

std::string TDataFolderVerdict::Text() const {
  return Remedy.empty() ? Problem : Problem + ": " + Remedy;
}

TDataFolderVerdict JudgeDataFolder(const std::string& folder) {
  const std::string path = WithoutTrailingSlash(folder);
  const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno == ENOENT) return {};
    if (errno == ENOTDIR)
      return {"the data folder " + path + " is not a folder", "move it away, or " + kElsewhere};
    return {"cannot open the data folder " + path + ": " + std::strerror(errno), kElsewhere};
  }
  return Walk(fd.Get(), path, true, false, 0);
}

TDataFolderVerdict PrepareDataFolder(const std::string& folder) {
  const std::string path = WithoutTrailingSlash(folder);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);  // mkdir says what failed
  TDataFolderVerdict verdict;
  const bool made = ::mkdir(path.c_str(), 0700) == 0;
  TUniqueFd fd;
  if (!made && errno != EEXIST) {
    verdict = {"cannot make the data folder " + path + ": " + std::strerror(errno), kElsewhere};
  } else {
    fd.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
      verdict = errno == ENOTDIR
                    ? TDataFolderVerdict{"the data folder " + path + " is not a folder",
                                         "move it away, or " + kElsewhere}
                    : TDataFolderVerdict{
                          "cannot open the data folder " + path + ": " + std::strerror(errno),
                          kElsewhere};
    }
  }
  // The umask may have narrowed the folder just made, never widened it: 0700 is meant.
  if (fd.Valid() && made) ::fchmod(fd.Get(), 0700);
  if (fd.Valid()) verdict = Walk(fd.Get(), path, true, true, 0);
  if (verdict.Fit()) {
    TrustFolder(path);
  } else {
    RefuseFolder(path, verdict.Text());
  }
  return verdict;
}

}  // namespace digin
