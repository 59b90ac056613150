/*
 * Scans a path backwards for its last ordinary component.
 */
#include "common/path_name.h"

namespace velquon {

std::optional<std::string_view> last_path_name(std::string_view path) {
  while (!path.empty()) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    // Trailing slashes and "." are skipped, so "a/b/./" yields "b"; ".." ends the search with no
    // name.
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace velquon
