/*
 * Decides which project-relative paths are the project's data files and computes where each
 * variable set is stored, doing all name work in UTF-16 code units so that lengths, cuts and id
 * suffixes count units rather than bytes or code points. A set's name becomes a folder name by
 * trimming, collapsing white space and replacing characters a file name cannot hold; the file base
 * is that folder name lower-cased without white space. Paths are then assigned in rounds: names
 * that clash across different ids take an id suffix, paths still shared lengthen those suffixes
 * one unit at a time, and numbering settles whatever is left.
 */
#include "git_commands/project_data_files.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/text.hpp"

namespace qm::git_commands {
namespace {

using U16 = std::u16string;

// Two ICU calls: the first, with a null buffer and zero capacity, only measures the UTF-16 length;
// the second fills a string of that size. The input passes through text::from_utf8_lossy before
// ICU sees it.
U16 to_u16(std::string_view utf8) {
  const std::string text = text::from_utf8_lossy(utf8);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  U16 out(static_cast<std::size_t>(length), u'\0');
  // The measuring call leaves an overflow error in status, and ICU functions return at once when
  // status already holds an error, so it must be reset before the real conversion.
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &status);
  return out;
}

// Lone surrogates (never produced for valid input) become U+FFFD.
std::string to_utf8(const U16& units) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  // Measuring pass, as in to_u16; the reset below is needed for the same reason.
  u_strToUTF8WithSub(nullptr, 0, &length, units.data(), static_cast<std::int32_t>(units.size()), 0xFFFD,
                     nullptr, &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, nullptr, units.data(), static_cast<std::int32_t>(units.size()),
                     0xFFFD, nullptr, &status);
  return out;
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool forbidden_in_name(char32_t c) {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
         c == '*';
}

// Code points of UTF-16 text, a lone surrogate standing for itself.
std::vector<char32_t> code_points(const U16& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_high(s[i]) && i + 1 < s.size() && is_low(s[i + 1])) {
      // Joins a surrogate pair. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void append_point(U16& out, char32_t c) {
  if (c > 0xFFFF) {
    // The inverse of code_points: 0x1F600 - 0x10000 = 0xF600, whose top ten bits 0x3D give D83D
    // and low ten bits 0x200 give DE00.
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// Keeps at most limit units but never splits a pair: when the last kept unit is a high surrogate
// whose low partner lies just past the cut, both are dropped, giving limit - 1 units. Needs limit
// of at least 1 whenever s is longer than limit.
U16 cut_utf16(const U16& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  if (is_high(s[limit - 1]) && is_low(s[limit])) return s.substr(0, limit - 1);
  return s.substr(0, limit);
}

// Trims white space at both ends by code point, then maps each inner code point: below U+0020 or
// forbidden becomes "_" (a control character is checked first, even one is_white_space would
// count), a white-space run becomes one space. Example: "  a:b   c.  " trims to "a:b   c.", maps
// to "a_b c.", loses its trailing dot and gives "a_b c". The result is cut to 80 units; an empty
// result becomes "Folder".
U16 folder_name16(const U16& name) {
  const auto points = code_points(name);
  std::size_t b = 0, e = points.size();
  while (b < e && text::is_white_space(points[b])) ++b;
  while (e > b && text::is_white_space(points[e - 1])) --e;
  if (b == e) return u"Folder";
  U16 out;
  bool in_white = false;
  for (std::size_t i = b; i < e; ++i) {
    const char32_t c = points[i];
    if (c < 0x20 || forbidden_in_name(c)) {
      out += u'_';
      in_white = false;
    } else if (text::is_white_space(c)) {
      if (!in_white) out += u' ';
      in_white = true;
    } else {
      append_point(out, c);
      in_white = false;
    }
  }
  while (!out.empty() && (out.back() == u' ' || out.back() == u'.')) out.pop_back();
  out = cut_utf16(out, 80);
  return out.empty() ? U16(u"Folder") : out;
}

// A tail that cannot stand in a name as it is: empty, "." or "..", starting with a low surrogate
// left over from a cut pair, ending in a space or dot, or holding a C0 or C1 control or a
// forbidden character.
bool refused_tail(const U16& tail) {
  if (tail.empty() || tail == u"." || tail == u"..") return true;
  if (is_low(tail.front())) return true;
  if (tail.back() == u' ' || tail.back() == u'.') return true;
  for (char32_t c : code_points(tail)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (forbidden_in_name(c)) return true;
  }
  return false;
}

// Takes the id's last units UTF-16 units, or the whole id when it is shorter. A refused tail loses
// a leading lone low surrogate and is cleaned like a folder name, so "/def12" becomes "_def12" and
// a tail with nothing usable becomes "Folder".
U16 id_suffix(const U16& id, std::size_t units) {
  const U16 tail = id.size() > units ? id.substr(id.size() - units) : id;
  if (!refused_tail(tail)) return tail;
  const U16 usable = (!tail.empty() && is_low(tail.front())) ? tail.substr(1) : tail;
  return folder_name16(usable);
}

}  // namespace

// True for the five fixed files, or for a file directly inside templates, entities, sketches or
// flows whose name has at least one character before ".json" and no control character. Example:
// "entities/a.json" is accepted; "entities/.json" (five bytes) and "entities/sub/a.json" are not.
bool is_project_data_file(std::string_view path) {
  static const std::set<std::string_view> kFixed = {"project.json", "assets/assets.json",
                                                    "story/story-cards.json", "assets/asset-folders.json",
                                                    "documents/document-folders.json"};
  if (kFixed.contains(path)) return true;
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view folder = path.substr(0, slash);
  const std::string_view file = path.substr(slash + 1);
  if (file.find('/') != std::string_view::npos) return false;
  if (folder != "templates" && folder != "entities" && folder != "sketches" && folder != "flows") return false;
  if (file.size() < 6 || !file.ends_with(".json")) return false;
  for (char32_t c : code_points(to_u16(file)))
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

std::string variable_set_folder_name(std::string_view name) { return to_utf8(folder_name16(to_u16(name))); }

std::string variable_set_file_base(std::string_view folder_name) {
  std::string out;
  // Lower-casing runs on the UTF-8 text before white space is dropped by code point.
  const std::string lowered = text::to_lower_js(folder_name);
  U16 kept;
  for (char32_t c : code_points(to_u16(lowered)))
    if (!text::is_white_space(c)) append_point(kept, c);
  return to_utf8(kept);
}

std::vector<std::string> variable_set_file_paths(const std::vector<VariableSetName>& sets) {
  const std::size_t n = sets.size();
  std::vector<U16> ids, folders, bases;
  for (const auto& set : sets) {
    ids.push_back(to_u16(set.id));
    folders.push_back(folder_name16(to_u16(set.name)));
    // The base comes from the cleaned folder name, so "My Set" and "myset" clash on the file base
    // "myset" without clashing on their folders.
    bases.push_back(to_u16(variable_set_file_base(to_utf8(folders.back()))));
  }
  // Only a different id makes a clash: sets repeating one id never suffix each other.
  auto clashes = [&](const std::vector<U16>& values, std::size_t i) {
    for (std::size_t other = 0; other < n; ++other)
      if (other != i && values[other] == values[i] && ids[other] != ids[i]) return true;
    return false;
  };
  std::vector<bool> folder_clash(n), file_clash(n);
  for (std::size_t i = 0; i < n; ++i) {
    folder_clash[i] = clashes(folders, i);
    file_clash[i] = clashes(bases, i);
  }
  // Every suffix starts at six units and grows only in the loop below.
  std::vector<std::size_t> units(n, 6);
  auto path_of = [&](std::size_t i, const U16& extra) {
    const U16 suffix = id_suffix(ids[i], units[i]);
    const U16 folder = folder_clash[i] ? folders[i] + u"_" + suffix : folders[i];
    const U16 file = file_clash[i] ? bases[i] + u"_" + suffix : bases[i];
    return to_utf8(u"variables/" + folder + u"/" + file + extra + u".variables.json");
  };
  // Sets with different ids that share a path, grouped by path in list order.
  auto collisions = [&](const std::vector<std::string>& paths) {
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> group_of;
    std::vector<std::vector<std::size_t>> by_path;
    for (std::size_t i = 0; i < n; ++i) {
      auto [it, inserted] = group_of.emplace(paths[i], by_path.size());
      if (inserted) by_path.emplace_back();
      by_path[it->second].push_back(i);
    }
    for (auto& list : by_path) {
      if (list.size() < 2) continue;
      std::set<U16> distinct;
      for (std::size_t i : list) distinct.insert(ids[i]);
      if (distinct.size() > 1) groups.push_back(list);
    }
    return groups;
  };

  // Each round rebuilds every path from the current suffix lengths. The loop ends because a suffix
  // grows only while it is shorter than its id, so after enough rounds either no group is left or
  // nothing can grow.
  for (;;) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < n; ++i) paths.push_back(path_of(i, u""));
    const auto groups = collisions(paths);
    if (groups.empty()) return paths;
    bool progressed = false;
    for (const auto& group : groups) {
      for (std::size_t i : group) {
        // Sets with neither clash flag are skipped, since their paths do not depend on the suffix
        // length.
        if ((folder_clash[i] || file_clash[i]) && units[i] < ids[i].size()) {
          ++units[i];
          progressed = true;
        }
      }
    }
    if (progressed) continue;
    // Nothing left to extend: number the later sets of each shared path.
    std::set<std::string> taken(paths.begin(), paths.end());
    for (const auto& group : groups) {
      const U16& first_id = ids[group.front()];
      std::map<U16, std::string> numbered;
      for (std::size_t i : group) {
        if (ids[i] == first_id) continue;
        auto found = numbered.find(ids[i]);
        std::string path;
        if (found != numbered.end()) {
          path = found->second;
        } else {
          for (int k = 2; path.empty(); ++k) {
            std::string candidate = path_of(i, u"_" + to_u16(std::to_string(k)));
            if (!taken.contains(candidate)) path = candidate;
          }
          taken.insert(path);
          numbered.emplace(ids[i], path);
        }
        paths[i] = path;
      }
    }
    return paths;
  }
}

}  // namespace qm::git_commands
