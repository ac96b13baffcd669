#pragma once
// Reader messages for the records this module decodes from command arguments,
// in the form the argument reader uses ("invalid type: integer `5`, expected a
// string", "missing field `id`").
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qm::project_files {

// How a JSON value is named in an "invalid type" message.
std::string describe_unexpected(const json& value);
std::string invalid_type(const json& value, std::string_view expected);
std::string missing_field(std::string_view field);

}  // namespace qm::project_files
