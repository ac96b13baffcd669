#pragma once
// One HTTP byte range ("bytes=a-b", "bytes=a-", "bytes=-n") resolved against
// a file size: the first and last byte, both inclusive. nullopt for a range
// that cannot be served (416), for several ranges, and for an empty file.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qm::shell {

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_byte_range(std::string_view header,
                                                                        std::uint64_t size);

}  // namespace qm::shell
