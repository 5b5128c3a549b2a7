#include "database/RedactedAddress.h"

namespace digin {

std::string RedactedAddress(std::string_view Address) {
  const std::size_t scheme = Address.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // The user part ends at the authority's last '@': a password may hold '@' itself.
  const std::size_t end = Address.find_first_of("/?#", start);
  const std::string_view authority = Address.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(Address);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(Address);
  std::string shown(Address.substr(0, start + colon + 1));
  shown += kRedactedPassword;
  shown += Address.substr(start + at);
  return shown;
}

}  // namespace digin
