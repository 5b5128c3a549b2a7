// Settings of the window: the super-user access word and the maker's web address. They come
// from the build, with overrides from the environment; nothing is stored between runs.
#pragma once

#include <string>

namespace digin {

struct TUiSettings {
  // The access word's hash (AccessWord.h): typed text in lower case is checked against it;
  // neither is ever written to the log.
  std::string SuperUserAccessHash;
  std::string MakerWebAddress;
};

// The build's values; the maker's address overridden by DIGIN_MAKER_ADDRESS when set and not
// empty. The access word is the build's alone, kept as the hash of its lower case: that is how
// typed text is compared.
TUiSettings DefaultUiSettings();

}  // namespace digin
