// Settings of the window: the super-user access word and the maker's web address. They come
// from the build, with overrides from the environment; nothing is stored between runs.
#pragma once

#include <string>

namespace digin {

struct TUiSettings {
  // Compared with typed text in lower case; never written to the log.
  std::string SuperUserAccessWord;
  std::string MakerWebAddress;
};

// The build's values, overridden by DIGIN_ACCESS_WORD and DIGIN_MAKER_ADDRESS when set and
// not empty. The access word is kept in lower case: that is how typed text is compared.
TUiSettings DefaultUiSettings();
// The build's values alone. digin-cli takes the access word the operator gives from
// DIGIN_ACCESS_WORD, so there the same variable must not also say what the word is.
TUiSettings BuildUiSettings();

}  // namespace digin
