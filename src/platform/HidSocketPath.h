// Where the device socket is: the tool (its socket backend) and the programs that play
// devices on it (digin-sim) agree on the path this way.
#pragma once

#include <string>

namespace digin {

inline constexpr const char* kHidSocketEnvVar = "DIGIN_HID_SOCKET";

// $DIGIN_HID_SOCKET, else $XDG_RUNTIME_DIR/digin-hid.sock, else /tmp/digin-hid-<uid>.sock.
std::string DefaultHidSocketPath();
// Empty when the path fits a Unix socket address, else the reason.
std::string CheckHidSocketPath(const std::string& path);

}  // namespace digin
