// An index padded with junk lines, as a hostile server or a damaged data folder might send
// it: each line a key of its own, which a reader that searches the lines for every lookup
// passes each time.
#pragma once

#include <string>

namespace digin::test {

// `index` followed by junk lines until it has at least `size` bytes.
inline std::string PaddedIndex(std::string index, std::size_t size) {
  for (int i = 0; index.size() < size; ++i)
    index += "Junk" + std::to_string(i) + "=padding of no meaning\r\n";
  return index;
}

}  // namespace digin::test
