#pragma once
// JSON on nlohmann: `json` keeps object keys sorted, `ordered_json` keeps the
// order a record's fields were written in. Every dump replaces invalid UTF-8
// with U+FFFD instead of throwing.
#include <nlohmann/json.hpp>
#include <string>

namespace qm {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

std::string dump_compact(const json& value);
std::string dump_compact(const ordered_json& value);
// Two-space indent, as the engine files and state files are written.
std::string dump_pretty(const json& value);
std::string dump_pretty(const ordered_json& value);

}  // namespace qm
