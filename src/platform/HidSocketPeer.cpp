/*
 * Asks the kernel who is at the other end of a Unix socket and decides whether that user is
 * acceptable.
 */
#include "platform/HidSocketPeer.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace digin {

bool HidSocketPeerTrusted(uid_t peerUid, uid_t ownUid) {
  return peerUid == ownUid || peerUid == 0;
}

bool HidSocketPeerCredentials(int fd, uid_t& uid, pid_t& pid, std::string& error) {
  ucred cred{};
  socklen_t size = sizeof cred;
  // On failure `uid` and `pid` stay as the caller left them.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
    error = std::string("peer credentials: ") + std::strerror(errno);
    return false;
  }
  uid = cred.uid;
  pid = cred.pid;
  return true;
}

}  // namespace digin
