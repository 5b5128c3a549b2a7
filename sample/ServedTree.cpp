#include "ServedTree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace digin::sample {

namespace fs = std::filesystem;

long ServeTree(TLoopbackHttpsServer& server, const std::string& root, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = root + " is not a folder";
    return -1;
  }
  long files = 0;
  // Only what lies below the root at start is served: a request names a route, never a path
  // on disk, so no request can reach outside the root.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (it->path().filename().string().starts_with(".")) continue;  // the generator's marker
    std::ifstream in(it->path(), std::ios::binary);
    if (!in.is_open()) {
      error = "cannot read " + it->path().string();
      return -1;
    }
    const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    server.Put("/" + it->path().lexically_relative(root).generic_string(), body);
    ++files;
  }
  if (ec) {
    error = "cannot read " + root + ": " + ec.message();
    return -1;
  }
  return files;
}

}  // namespace digin::sample
