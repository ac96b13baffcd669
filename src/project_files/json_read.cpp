/*
 * Builds the error texts used when command arguments are decoded: describe_unexpected names the
 * offending value by its JSON type, and invalid_type and missing_field wrap it into the two
 * message forms.
 */
#include "project_files/json_read.hpp"

#include <fmt/format.h>

namespace qm::project_files {

std::string describe_unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    // Signed and unsigned integers print the same way, for example 5 gives "integer `5`".
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<long long>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<unsigned long long>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string:
      // The string is shown as a JSON literal with quotes and escapes, and invalid UTF-8 is
      // replaced instead of throwing.
      return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::string missing_field(std::string_view field) {
  return fmt::format("missing field `{}`", field);
}

}  // namespace qm::project_files
