#pragma once

#include <optional>
#include <string_view>

namespace velquon {

// The last ordinary component of a path, as the platform's path rules give it: empty and "."
// components do not count, so "dir/photo.png/." ends in "photo.png"; a path whose last counting
// component is not a name (nothing left, a root, "..") has none.
std::optional<std::string_view> last_path_name(std::string_view path);

}  // namespace velquon
