// The super-user access word as the binaries keep it: a salted, slow hash (libsodium's
// crypto_pwhash_str), made at build time, so that the word itself is in no binary.
#pragma once

#include <string>
#include <string_view>

namespace digin {

// The hash string of a word (already in lower case); empty when it could not be made.
std::string HashAccessWord(std::string_view Word);
// The typed text, in lower case, is the word of Hash; false for an empty hash.
bool AccessWordMatches(const std::string& Hash, std::string_view Typed);

}  // namespace digin
