// The resources a library carries itself (the code tables in the library
// duvaline): LoadResData finds them only where the program has registered
// nothing of that type and id, so a program's own resources always win.
// resources/embed_builtin.cmake writes the one definition.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace resources::detail {

std::optional<std::span<const unsigned char>> Builtin(int id, std::string_view type) noexcept;

}  // namespace resources::detail
