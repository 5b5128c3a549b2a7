// Where the device socket is: the tool (its socket backend) and the programs that play
// devices on it (digin-sim) agree on the path this way.
#pragma once

#include <string>

namespace digin {

inline constexpr const char* kHidSocketEnvVar = "DIGIN_HID_SOCKET";

// $DIGIN_HID_SOCKET, else $XDG_RUNTIME_DIR/digin-hid.sock, else digin-hid.sock in the user's
// private folder of /tmp (PrivateSocketFolder). Empty with the reason in `error` when that
// folder cannot be used.
std::string DefaultHidSocketPath(std::string& error);

// `base`/digin-<uid>, the user's own folder for the socket where no runtime folder is set: made
// with mode 0700 when missing. Anyone may plant a name in /tmp, so what stands there already
// is taken only when it is a real folder (not a link) of this user with mode 0700; otherwise
// empty, with the reason in `error`.
std::string PrivateSocketFolder(const std::string& base, std::string& error);

// The device socket of one module, for a tool that serves each module in a process of its
// own: `path`.SERIAL, the serial number as a plain name (SafeSerialName), so that no serial
// number leads the path out of its folder. A module connects there when a tool listens on
// it, else on `path`.
std::string ModuleHidSocketPath(const std::string& path, const std::string& serialNumber);

// Empty when the path fits a Unix socket address, else the reason.
std::string CheckHidSocketPath(const std::string& path);

// The scope of the module locks of one socket ("socket-" and a digest of its path): modules
// of one serial number on two sockets are two modules.
std::string HidSocketLockScope(const std::string& path);

}  // namespace digin
