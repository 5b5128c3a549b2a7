#pragma once

#include <string>

namespace digin {

// The user's documents folder, without a trailing '/': DIGIN_DOCUMENTS_DIR when set (tests,
// benches), else XDG_DOCUMENTS_DIR from the environment or from the user's
// ~/.config/user-dirs.dirs, else $HOME/Documents.
std::string DocumentsFolder();

}  // namespace digin
