#pragma once
// Whether every change a draft made since its merge base has already reached
// main, file by file: the project's JSON data files compared by meaning (ids
// instead of positions, timestamps ignored, layout that main changed on its
// own accepted), every other file by blob id. Pure functions of the session
// in memory: no git, no files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "git_commands/merge_session.hpp"

namespace qm::git_commands {

// One side of a file: absent (the commit lacks it), unparsable, or a value.
struct ParsedBlob {
  enum class Kind { Absent, Unparsable, Value };
  Kind kind = Kind::Absent;
  json value;
  const json* get() const { return kind == Kind::Value ? &value : nullptr; }
};

// The whole text as one JSON value: white space around it only, valid UTF-8,
// at most 127 nested arrays and objects, a repeated key keeping its last value,
// no byte-order mark.
ParsedBlob parse_project_json(std::string_view text);
struct ParsedBlobs {
  ParsedBlob base, main, draft;
};
ParsedBlobs parse_merge_blobs(std::optional<std::string_view> base, std::optional<std::string_view> main,
                              std::optional<std::string_view> draft);

// Strict equality of optional values: numbers of different kinds differ (1 is
// not 1.0), two absent values are equal.
bool json_values_equal(const json* a, const json* b);

// Every array in which some element is an object with an "id" member holds
// only objects with a text "id", all different; through the whole value.
bool element_ids_are_valid(const json& value);
// The ids of the elements in order; nothing when one is not an object with a
// text "id".
std::optional<std::vector<std::string>> collect_element_ids(const json& array);

// Are the draft's changes to this value (relative to base) present in main?
// `key_path` is extended while descending and holds its entries again on return.
bool compare_project_json_semantically(std::string_view path, const json* base, const json* main,
                                       const json* draft, std::vector<std::string>& key_path, bool main_parent);

// The project's JSON data files that may be compared by meaning.
bool is_semantic_project_file(std::string_view path);

// Walks the union of base's and draft's paths in byte order and stops at the
// first path whose change main lacks.
bool draft_semantically_included(const GitMergeSession& session);

}  // namespace qm::git_commands
