// The files of a folder as the routes of a loopback server.
#pragma once

#include <string>

#include "LoopbackServer.h"

namespace digin::sample {

// Every regular file below `root` (symbolic links are not followed, hidden files are left
// out) becomes the route
// "/" + its path below the root, answered with its bytes as they are now. The number of
// files; -1 with the reason in `error` when the folder cannot be read.
long ServeTree(TLoopbackHttpsServer& server, const std::string& root, std::string& error);

}  // namespace digin::sample
