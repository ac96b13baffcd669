#pragma once
// Unicode White_Space trimmed off both ends of valid UTF-8 without copying:
// server answers can be megabytes long.
#include <string_view>

namespace qm::mcp {

std::string_view trim_view(std::string_view utf8);

}  // namespace qm::mcp
