/*
 * Decides whether a draft's changes are already held by main by comparing three tree snapshots,
 * base, main and draft, one file at a time. A file whose draft blob matches base needs nothing
 * more. Any other file outside the known project JSON files must match main's blob exactly. A
 * known project JSON file is parsed with a nesting limit, checked for unique element ids and then
 * walked by compare. compare follows base's and draft's keys and id-keyed arrays, skips timestamp
 * keys and lets main keep its own layout values. Additions that only main holds are never looked
 * at.
 */
#include "git_commands/semantic_inclusion.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>

#include "core/json_limits.hpp"
#include "core/text.hpp"

namespace qm::git_commands {
namespace {

// A merge file nested deeper than this is unparsable.
constexpr std::size_t kMaxNesting = 127;

enum class NumberKind { Unsigned, Signed, Float };

// 1 and 1.0 are different kinds and never compare equal. "-0" joins the unsigned kind, where it
// counts as 0, so "-0" equals 0, while "-0.0" is a float.
NumberKind number_kind(const json& v) {
  if (v.is_number_float()) return NumberKind::Float;
  if (v.is_number_unsigned()) return NumberKind::Unsigned;
  // "-0" reads as a signed zero; it is an integer 0 or above all the same.
  return v.get<std::int64_t>() >= 0 ? NumberKind::Unsigned : NumberKind::Signed;
}

bool numbers_equal(const json& a, const json& b) {
  const NumberKind kind = number_kind(a);
  if (kind != number_kind(b)) return false;
  switch (kind) {
    case NumberKind::Float: return a.get<double>() == b.get<double>();
    case NumberKind::Signed: return a.get<std::int64_t>() == b.get<std::int64_t>();
    case NumberKind::Unsigned:
      // A signed zero and an unsigned value: both read as unsigned here.
      return (a.is_number_unsigned() ? a.get<std::uint64_t>() : 0u) ==
             (b.is_number_unsigned() ? b.get<std::uint64_t>() : 0u);
  }
  return false;
}

// Exact structural equality, except that numbers go through numbers_equal; array elements must
// match position by position.
bool values_equal(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::value_t::null: return true;
    case json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!values_equal(a[i], b[i])) return false;
      return true;
    }
    case json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Both maps iterate in key order, so equal key sets line up.
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !values_equal(ia.value(), ib.value())) return false;
      return true;
    }
    default: return false;
  }
}

// Null when the parent is absent or not an object, so compare can step into a side that lacks the
// key or holds another type.
const json* member(const json* object, const std::string& key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The element's text id, when it is an object whose "id" is a text.
const std::string* element_id(const json& element) {
  if (!element.is_object()) return nullptr;
  auto it = element.find("id");
  if (it == element.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool is_id_array(const json* value) {
  // An empty array is never an id array, so an empty base next to a draft of id objects still
  // takes the id route through the draft's test.
  if (value == nullptr || !value->is_array() || value->empty()) return false;
  return std::all_of(value->begin(), value->end(), [](const json& e) { return element_id(e) != nullptr; });
}

// An absent side indexes as empty; anything but an array of id-carrying
// objects (or an empty array) cannot be indexed.
std::optional<std::map<std::string, const json*>> index_by_id(const json* side) {
  std::map<std::string, const json*> index;
  if (side == nullptr) return index;
  // A later duplicate id would overwrite an earlier one. element_ids_are_valid refuses such sides
  // before compare runs.
  if (!side->is_array()) return std::nullopt;
  for (const auto& element : *side) {
    const std::string* id = element_id(element);
    if (id == nullptr) return std::nullopt;
    index[*id] = &element;
  }
  return index;
}

const json* find_in(const std::map<std::string, const json*>& index, const std::string& id) {
  auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

enum class FileKind { Project, StoryCards, Flow, Other };

FileKind file_kind(std::string_view path) {
  if (path == "project.json") return FileKind::Project;
  if (path == "story/story-cards.json") return FileKind::StoryCards;
  if (path.starts_with("flows/") && path.ends_with(".json")) return FileKind::Flow;
  return FileKind::Other;
}

enum class KeyRule { None, Ignore, Layout };

// The second entry (a card's or node's id) is never examined.
KeyRule key_rule(FileKind kind, const std::vector<std::string>& k) {
  switch (kind) {
    case FileKind::Project:
      return k.size() == 2 && k[0] == "meta" && k[1] == "updatedAt" ? KeyRule::Ignore : KeyRule::None;
    case FileKind::StoryCards:
      if (k.size() != 3 || k[0] != "cards") return KeyRule::None;
      if (k[2] == "updatedAt") return KeyRule::Ignore;
      return k[2] == "boardPosition" || k[2] == "boardSize" ? KeyRule::Layout : KeyRule::None;
    case FileKind::Flow:
      if (k.size() == 3 && k[0] == "nodes" && k[2] == "position") return KeyRule::Layout;
      if (k.size() == 4 && k[0] == "nodes" && k[2] == "data" &&
          (k[3] == "groupCollapsed" || k[3] == "groupSize" || k[3] == "cardSize"))
        return KeyRule::Layout;
      return KeyRule::None;
    case FileKind::Other: return KeyRule::None;
  }
  return KeyRule::None;
}

// True when the draft's value at key_path adds nothing main lacks. main_parent says whether main
// holds the enclosing object or element. The checks run in order: unchanged from base, then key
// rules, then id arrays, then objects, and last exact equality with main.
bool compare(FileKind kind, const json* base, const json* main, const json* draft,
             std::vector<std::string>& key_path, bool main_parent) {
  if (json_values_equal(base, draft)) return true;

  switch (key_rule(kind, key_path)) {
    case KeyRule::Ignore: return true;
    // Main's own layout for a card it still holds takes precedence.
    case KeyRule::Layout: return json_values_equal(main, draft) || (main_parent && !json_values_equal(main, base));
    case KeyRule::None: break;
  }

  // Elements are matched by id, not by position, so a draft that only reorders elements counts as
  // included. If any side cannot be indexed, such as mixed elements or a non-array, the answer is
  // false.
  if (is_id_array(base) || is_id_array(draft)) {
    auto base_index = index_by_id(base), main_index = index_by_id(main), draft_index = index_by_id(draft);
    if (!base_index || !main_index || !draft_index) return false;
    std::vector<const std::string*> ids;  // main's own ids are not walked
    for (const auto& [id, element] : *base_index) ids.push_back(&id);
    for (const auto& [id, element] : *draft_index)
      if (!base_index->contains(id)) ids.push_back(&id);
    std::sort(ids.begin(), ids.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* id : ids) {
      const json* in_main = find_in(*main_index, *id);
      key_path.push_back(*id);
      const bool included =
          compare(kind, find_in(*base_index, *id), in_main, find_in(*draft_index, *id), key_path, in_main != nullptr);
      key_path.pop_back();
      if (!included) return false;
    }
    return true;
  }

  if (draft != nullptr && draft->is_object()) {
    // A draft object over a base that is not an object is a change of type, and main must equal it
    // outright.
    if (base != nullptr && !base->is_object()) return json_values_equal(main, draft);
    const bool main_is_object = main != nullptr && main->is_object();
    std::vector<const std::string*> keys;
    if (base != nullptr)
      for (auto it = base->begin(); it != base->end(); ++it) keys.push_back(&it.key());
    for (auto it = draft->begin(); it != draft->end(); ++it)
      if (member(base, it.key()) == nullptr) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    // A key the draft removed arrives with draft null. It passes only if main lacks the key too,
    // or if base and draft both lack it.
    for (const std::string* key : keys) {
      key_path.push_back(*key);
      const bool included = compare(kind, member(base, *key), member(main, *key), member(draft, *key), key_path,
                                    main_is_object);
      key_path.pop_back();
      if (!included) return false;
    }
    return true;
  }

  // Scalars, changes of type and removals are included only when main already holds exactly the
  // draft's value.
  return json_values_equal(main, draft);
}

// Code points of valid UTF-8; nothing for invalid bytes.
std::optional<std::vector<char32_t>> decode(std::string_view text) {
  std::vector<char32_t> points;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT gives a negative code point for an ill-formed sequence, so one bad byte refuses the
    // whole text.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    points.push_back(static_cast<char32_t>(c));
  }
  return points;
}

// C0 controls, DEL and C1 controls.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
// Characters Windows refuses in file names. '/' needs no check, since the path was already split
// on it.
bool is_reserved(char32_t c) {
  return c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|';
}

bool none_of_points(std::string_view text, bool (*refused)(char32_t)) {
  auto points = decode(text);
  return points && std::none_of(points->begin(), points->end(), refused);
}

}  // namespace

ParsedBlob parse_project_json(std::string_view text) {
  ParsedBlob out;
  out.kind = ParsedBlob::Kind::Unparsable;
  // The reader would skip a byte-order mark, which a JSON text may not hold.
  if (text.starts_with("\xEF\xBB\xBF")) return out;
  // Text nested past kMaxNesting, or text that is not valid JSON, stays Unparsable.
  auto value = parse_json_limited(text, kMaxNesting);
  if (!value) return out;
  out.kind = ParsedBlob::Kind::Value;
  out.value = std::move(*value);
  return out;
}

ParsedBlobs parse_merge_blobs(std::optional<std::string_view> base, std::optional<std::string_view> main,
                              std::optional<std::string_view> draft) {
  const auto one = [](std::optional<std::string_view> text) {
    // A side with no text stays a default ParsedBlob.
    return text ? parse_project_json(*text) : ParsedBlob{};
  };
  return {one(base), one(main), one(draft)};
}

bool json_values_equal(const json* a, const json* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return values_equal(*a, *b);
}

std::optional<std::vector<std::string>> collect_element_ids(const json& array) {
  std::vector<std::string> ids;
  for (const auto& element : array) {
    const std::string* id = element_id(element);
    if (id == nullptr) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

// Every array, at any depth, that holds an object with an "id" key must give every element a text
// id, and no id may repeat. [{"id":"a"},{"id":"a"}], [{"id":"a"},3] and [{"id":1}] are all
// refused. Arrays without ids pass and are only searched for nested arrays.
bool element_ids_are_valid(const json& value) {
  if (value.is_object()) {
    for (const auto& item : value)
      if (!element_ids_are_valid(item)) return false;
    return true;
  }
  if (!value.is_array()) return true;
  const bool carries_ids =
      std::any_of(value.begin(), value.end(), [](const json& e) { return e.is_object() && e.contains("id"); });
  if (carries_ids) {
    auto ids = collect_element_ids(value);
    if (!ids) return false;
    std::sort(ids->begin(), ids->end());
    if (std::adjacent_find(ids->begin(), ids->end()) != ids->end()) return false;
  }
  for (const auto& element : value)
    if (!element_ids_are_valid(element)) return false;
  return true;
}

bool compare_project_json_semantically(std::string_view path, const json* base, const json* main,
                                       const json* draft, std::vector<std::string>& key_path, bool main_parent) {
  return compare(file_kind(path), base, main, draft, key_path, main_parent);
}

// The fixed files, plus two path shapes. The first is one level under templates, entities,
// sketches or flows, with a .json name of at least one character before the suffix and no control
// characters. The second is "variables/<folder>/<name>.variables.json", with a portable folder
// name and a file name of at least one character, free of control, reserved and white-space
// characters. "variables/Main/hero.variables.json" qualifies; "variables/a/b/c.variables.json" has
// four parts and does not.
bool is_semantic_project_file(std::string_view path) {
  static constexpr std::array<std::string_view, 7> kFixed = {
      "project.json",           "variables.json",          "assets/assets.json",
      "story/story-cards.json", "variables/variables.json", "assets/asset-folders.json",
      "documents/document-folders.json"};
  if (std::find(kFixed.begin(), kFixed.end(), path) != kFixed.end()) return true;

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  if (parts.size() == 2) {
    const std::string_view folder = parts[0], file = parts[1];
    if (folder != "templates" && folder != "entities" && folder != "sketches" && folder != "flows") return false;
    return file.size() >= 6 && file.ends_with(".json") && none_of_points(file, is_control);
  }
  if (parts.size() == 3) {
    const std::string_view folder = parts[1], file = parts[2];
    if (parts[0] != "variables") return false;
    if (folder.empty() || folder == "." || folder == ".." || folder.ends_with(' ') || folder.ends_with('.'))
      return false;
    if (!none_of_points(folder, [](char32_t c) { return is_control(c) || is_reserved(c); })) return false;
    return file.size() >= 16 && file.ends_with(".variables.json") &&
           none_of_points(file, [](char32_t c) { return is_control(c) || is_reserved(c) || text::is_white_space(c); });
  }
  return false;
}

bool draft_semantically_included(const GitMergeSession& session) {
  const auto blob = [](const git_repository::GitTreeSnapshot& side, const std::string& path) -> const std::string* {
    auto it = side.blobIds.find(path);
    return it == side.blobIds.end() ? nullptr : &it->second;
  };
  // Two absent blobs are the same; one absent and one present are not.
  const auto same = [](const std::string* a, const std::string* b) { return a == nullptr ? b == nullptr : b && *a == *b; };
  // The text of a side that holds the path (nothing when it lacks the path);
  // false for a side whose bytes are not UTF-8: a blob but no text.
  const auto text = [&](const git_repository::GitTreeSnapshot& side, const std::string& path,
                        std::optional<std::string_view>& out) {
    out.reset();
    if (blob(side, path) == nullptr) return true;
    auto it = side.files.find(path);
    if (it == side.files.end()) return false;
    out = it->second;
    return true;
  };

  // Paths come only from base and draft, merged into one sorted order.
  std::vector<const std::string*> paths;  // base's and draft's, main's own additions left out
  for (const auto& [path, id] : session.base.blobIds) paths.push_back(&path);
  for (const auto& [path, id] : session.draft.blobIds)
    if (!session.base.blobIds.contains(path)) paths.push_back(&path);
  std::sort(paths.begin(), paths.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

  for (const std::string* path : paths) {
    const std::string* base_blob = blob(session.base, *path);
    const std::string* main_blob = blob(session.main, *path);
    const std::string* draft_blob = blob(session.draft, *path);
    // The draft left this file as base had it, so there is nothing to include, whatever main did
    // with it.
    if (same(base_blob, draft_blob)) continue;
    if (!is_semantic_project_file(*path)) {
      // Files outside the known JSON set have no semantic merge, so main must hold the draft's
      // exact blob.
      if (same(main_blob, draft_blob)) continue;
      return false;
    }
    std::optional<std::string_view> base_text, main_text, draft_text;
    // Bytes that are not UTF-8 are no JSON; only an identical blob in main
    // holds such a change. (Read as absent, a draft that wrote such bytes
    // would pass where main deleted the file.)
    if (!text(session.base, *path, base_text) || !text(session.main, *path, main_text) ||
        !text(session.draft, *path, draft_text)) {
      if (same(main_blob, draft_blob)) continue;
      return false;
    }
    const ParsedBlobs parsed = parse_merge_blobs(base_text, main_text, draft_text);
    // An unparsable or id-broken side, main included, refuses inclusion at once, with no fallback
    // to a blob comparison.
    for (const ParsedBlob* side : {&parsed.base, &parsed.main, &parsed.draft}) {
      if (side->kind == ParsedBlob::Kind::Unparsable) return false;
      if (side->kind == ParsedBlob::Kind::Value && !element_ids_are_valid(side->value)) return false;
    }
    std::vector<std::string> key_path;
    // main_text's presence tells compare whether main holds the file at all, which decides whether
    // main's own layout values can win.
    if (!compare_project_json_semantically(*path, parsed.base.get(), parsed.main.get(), parsed.draft.get(), key_path,
                                           main_text.has_value()))
      return false;
  }
  return true;
}

}  // namespace qm::git_commands
