// Whom each end of the device socket trusts: a process of its own user, or root (who may do
// anything anyway). The tool checks every device that connects, digin-sim the tool it
// connects to, both by the credentials the kernel keeps for a Unix socket's other end.
#pragma once

#include <sys/types.h>

#include <string>

namespace digin {

bool HidSocketPeerTrusted(uid_t peerUid, uid_t ownUid);

// The user and process at the other end of the connected Unix socket `fd` (for a listener:
// as it was when it began to listen); false with the reason in `error`.
bool HidSocketPeerCredentials(int fd, uid_t& uid, pid_t& pid, std::string& error);

}  // namespace digin
