/*
 * Keeps a process-wide table of folder rules and opens paths by the innermost rule covering them.
 * OpenFolder does the walk, opening one name at a time relative to the descriptor of the folder
 * before it. OpenParentFolder, OpenRegularFile and MakePrivateFolders all go through it, so a rule
 * from TrustFolder or RefuseFolder affects only later opens.
 */
#include "platform/NoFollowOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Text.h"

namespace digin {

namespace {

struct TFolderRule {
  std::string Folder;   // without a trailing '/'
  std::string Refusal;  // empty: trusted
};

// Guards Rules(); SetRule and RuleOf hold it for their whole pass over the table.
std::mutex& RulesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TFolderRule>& Rules() {
  static std::vector<TFolderRule> rules;
  return rules;
}

// The prefix has to end at a name boundary: "/data/x" is below "/data", but "/database" is not,
// since 'b' follows the prefix. "/" needs its own case because it already ends in the slash.
bool Below(const std::string& path, const std::string& folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// One rule per folder: a later call replaces the earlier one, so TrustFolder and RefuseFolder
// override each other.
void SetRule(const std::string& folder, const std::string& refusal) {
  const std::string key = WithoutTrailingSlash(folder);
  std::lock_guard lock(RulesLock());
  for (TFolderRule& rule : Rules()) {
    if (rule.Folder == key) {
      rule.Refusal = refusal;
      return;
    }
  }
  Rules().push_back({key, refusal});
}

// The innermost rule that `path` falls under.
std::optional<TFolderRule> RuleOf(const std::string& path) {
  std::lock_guard lock(RulesLock());
  const TFolderRule* found = nullptr;
  for (const TFolderRule& rule : Rules())
    if (Below(path, rule.Folder) && (!found || rule.Folder.size() > found->Folder.size()))
      found = &rule;
  // Returned as a copy, because a push_back in SetRule may move the entries once the lock is
  // released.
  return found ? std::optional<TFolderRule>(*found) : std::nullopt;
}

std::string Reason(const std::string& what, const std::string& name, int err) {
  return what + " \"" + name + "\": " + std::strerror(err);
}

// The names of `path` below `folder`, in order; false when one of them is ".." and `own`
// (it could lead out of a trusted folder).
bool NamesBelow(const std::string& path, const std::string& folder, bool own,
                std::vector<std::string>& names) {
  // For "/data/a//b" below "/data" this yields "a" and "b"; the empty names between slashes drop
  // out. At the last name find gives npos, min turns that into the size, and the loop ends.
  std::size_t at = folder.size();
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string name = path.substr(at, end - at);
    if (own && name == "..") return false;
    if (!name.empty() && name != ".") names.push_back(name);
    at = end + 1;
  }
  return true;
}

// Opens `folder`: from its trusted folder down without following a link, else as given.
// `make` makes the missing folders on the way, mode 0700.
TUniqueFd OpenFolder(const std::string& folder, bool make, std::string& error) {
  if (folder.empty()) {
    error = "no folder named";
    errno = EINVAL;
    return {};
  }
  const std::optional<TFolderRule> rule = RuleOf(folder);
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // Checked before any open or mkdirat, so nothing is created below a refused folder.
  if (rule && !rule->Refusal.empty()) {
    error = rule->Refusal;
    errno = EACCES;
    return {};
  }
  if (!rule && !make) {
    TUniqueFd fd(::open(folder.c_str(), kFlags));
    if (!fd.Valid()) error = Reason("cannot open the folder", folder, errno);
    return fd;
  }
  const std::string start = rule ? rule->Folder : std::string(folder.front() == '/' ? "/" : ".");
  std::vector<std::string> names;
  if (!NamesBelow(folder, rule ? rule->Folder : std::string(), rule.has_value(), names)) {
    error = "\"" + folder + "\" holds \"..\": not opened";
    errno = EINVAL;
    return {};
  }
  TUniqueFd fd(::open(start.c_str(), kFlags));
  if (!fd.Valid()) {
    error = Reason("cannot open the folder", start, errno);
    return {};
  }
  std::string walked = start == "." ? "" : start;
  for (const std::string& name : names) {
    walked += (walked.empty() || walked.back() == '/' ? "" : "/") + name;
    // Making first and accepting EEXIST leaves no gap between a check and the creation. `made` is
    // true only for a folder created here, so the mode of an existing one stays untouched.
    const bool made = make && ::mkdirat(fd.Get(), name.c_str(), 0700) == 0;
    if (make && !made && errno != EEXIST) {
      error = Reason("cannot make the folder", walked, errno);
      return {};
    }
    // Outside a trusted folder the operator's links are followed as ever.
    TUniqueFd next(::openat(fd.Get(), name.c_str(), kFlags | (rule ? O_NOFOLLOW : 0)));
    if (!next.Valid()) {
      // Saved at once, since building the message may change errno.
      const int err = errno;
      error = err == ELOOP || err == ENOTDIR
                  ? "\"" + walked + "\" is a link or a file, not a folder: not followed"
                  : Reason("cannot open the folder", walked, err);
      errno = err;
      return {};
    }
    // The umask may have narrowed the folder just made, never widened it: 0700 is meant.
    if (made) ::fchmod(next.Get(), 0700);
    fd = std::move(next);
  }
  return fd;
}

}  // namespace

void TrustFolder(const std::string& folder) {
  SetRule(folder, {});
}

void RefuseFolder(const std::string& folder, const std::string& reason) {
  // An empty Refusal means the folder is allowed, so an empty reason is replaced by a text;
  // otherwise this call would act like TrustFolder.
  SetRule(folder,
          reason.empty() ? "the folder " + WithoutTrailingSlash(folder) + " is refused" : reason);
}

bool BelowTrustedFolder(const std::string& path) {
  const std::optional<TFolderRule> rule = RuleOf(path);
  return rule && rule->Refusal.empty();
}

// "notes.txt" gives folder "." and "/notes.txt" gives "/"; "a/b/" fails, as nothing follows its
// last slash.
TUniqueFd OpenParentFolder(const std::string& path, std::string& leaf, std::string& error) {
  const std::size_t slash = path.rfind('/');
  leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    error = "\"" + path + "\" names no file";
    errno = EINVAL;
    return {};
  }
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  return OpenFolder(folder, false, error);
}

TUniqueFd OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error) {
  std::string leaf;
  const TUniqueFd folder = OpenParentFolder(path, leaf, error);
  if (!folder.Valid()) return {};
  // The tool's own file: no link, and not blocking on a FIFO, which is refused below as any
  // file that is not a regular one. The operator's opens as given.
  const bool ours = BelowTrustedFolder(path) || (flags & O_NOFOLLOW) != 0;
  const int own = ours ? O_NOFOLLOW | O_NONBLOCK : 0;
  TUniqueFd fd(::openat(folder.Get(), leaf.c_str(), flags | own | O_CLOEXEC, mode));
  if (!fd.Valid()) {
    const int err = errno;
    error = err == ELOOP && ((flags | own) & O_NOFOLLOW) != 0
                ? "\"" + path + "\" is a link, not a file: not followed"
                : Reason("cannot open", path, err);
    errno = err;
    return {};
  }
  // Files outside the rule return before the type check, so a device or pipe can be opened there.
  if (!ours) return fd;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "\"" + path + "\" is not a regular file: not opened";
    errno = EINVAL;
    return {};
  }
  // O_NONBLOCK was added for the open alone; it is cleared unless the caller asked for it.
  if ((flags & O_NONBLOCK) == 0)
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Appends to `bytes`, and what is already there counts towards the limit. The limit is tested
// before each read, so the result can overshoot: with maxBytes 100, one read may add 5000 bytes
// and the call still returns true. The caller detects this by a size above maxBytes.
bool ReadToEnd(int fd, std::string& bytes, std::size_t maxBytes) {
  char buffer[16384];
  while (bytes.size() <= maxBytes) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void TightenOwnFile(int fd) {
  struct stat st {};
  // Mode 0644 becomes 0600, while 0600 has no bits in 077 and is left alone. Failures are ignored.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd, st.st_mode & 0700);
}

bool MakePrivateFolders(const std::string& path, std::string& error) {
  // Only success matters here; the opened descriptor is a temporary. Folders that all exist
  // already also count as success.
  return OpenFolder(WithoutTrailingSlash(path), true, error).Valid();
}

}  // namespace digin
