#pragma once
// Reading a command's arguments and answering it.
//
// A handler reads its arguments in table order with Call::arg<T> (required
// kinds) and Call::optional<T> (a missing key or null gives no value); the
// first failure is the argument's error string, with which the handler
// answers and returns. The C++ type picks the kind:
//
//   std::string            text                 bool           bool
//   Bytes                  bytes (0–255 each)   json           any JSON value (null too)
//   std::vector<std::string>  list of text      std::uint16_t  integer 0–65535
//   std::vector<R>         list of a record     std::map<std::string, R>  map of records
//   R                      a record (Decoder<R> specialised by the record's owner)
//
// Mismatch descriptions follow one style: "invalid type: string \"x\",
// expected a boolean", "invalid value: integer `256`, expected u8",
// "missing field `relativePath`", "invalid length 1, expected struct
// ProjectFile with 2 elements".
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/dispatch.hpp"
#include "core/json.hpp"
#include "core/json_limits.hpp"
#include "core/result.hpp"

// Reads one argument into `var`, or answers the call with the argument's
// error string and returns from the handler:
//   QM_ARG(root, call.arg<std::string>("root"));
#define QM_ARG(var, ...)                                     \
  auto var = (__VA_ARGS__);                                  \
  if (!var) return call.fail_with(std::move(var.error()))

namespace qm::app {

// "string \"abc\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "sequence", "map": what a JSON value is, for mismatch messages.
std::string describe_json(const json& value);
std::string invalid_type(const json& value, std::string_view expected);

// A copy of the value with compactly stored byte arrays (see parse_args)
// turned back into plain JSON arrays, at any depth. Walks the value with a
// stack of its own, so no nesting can exhaust the thread's stack.
json materialize(const json& value);

// Arguments nested deeper than this are refused (checked with
// nested_deeper_than): the value readers, the sorting writer and the reply
// writer all descend one call per level.
inline constexpr std::size_t kMaxArgumentDepth = kMaxJsonDepth;
// The reason given for such an argument.
std::string too_deep_reason();

// Decoder<T>::decode(value) → Result<T>, the error being the description of
// the mismatch. Specialise it for a record type (RecordReader helps).
template <class T, class Enable = void>
struct Decoder;

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const json& v);
};
template <>
struct Decoder<bool> {
  static Result<bool> decode(const json& v);
};
template <>
struct Decoder<std::uint8_t> {
  static Result<std::uint8_t> decode(const json& v);
};
template <>
struct Decoder<std::uint16_t> {
  static Result<std::uint16_t> decode(const json& v);
};
template <>
struct Decoder<json> {
  static Result<json> decode(const json& v) { return materialize(v); }
};
template <>
struct Decoder<Bytes> {
  static Result<Bytes> decode(const json& v);
};

template <class T>
struct Decoder<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static Result<std::vector<T>> decode(const json& v) {
    if (v.is_binary()) return decode(materialize(v));
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = Decoder<T>::decode(element);
      if (!item) return fail(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <class T>
struct Decoder<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const json& v) {
    if (!v.is_object()) return fail(invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, element] : v.items()) {
      auto item = Decoder<T>::decode(element);
      if (!item) return fail(std::move(item.error()));
      out.emplace(key, std::move(*item));
    }
    return out;
  }
};

template <class T>
struct Decoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Decoder<T>::decode(v);
    if (!inner) return fail(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

// A record read from an object (by its keys, visited in ascending order;
// other keys ignored; then the first missing required field in declared
// order) or from an array (the values in declared order: at least the
// required leading fields, at most all of them).
//
//   template <> struct Decoder<ProjectFile> {
//     static Result<ProjectFile> decode(const json& v) {
//       static const RecordReader<ProjectFile> reader{"ProjectFile", {
//           field("relativePath", &ProjectFile::relative_path),
//           field("contents", &ProjectFile::contents)}};
//       return reader.read(v);
//     }
//   };
template <class R>
struct RecordField {
  std::string_view key;
  bool required = true;
  std::function<Status(const json&, R&)> read;
};

// A required field decoded with Decoder<T>.
template <class R, class T>
RecordField<R> field(std::string_view key, T R::*member) {
  return {key, true, [member](const json& v, R& record) -> Status {
            auto value = Decoder<T>::decode(v);
            if (!value) return fail(std::move(value.error()));
            record.*member = std::move(*value);
            return ok();
          }};
}

// A field that keeps the member's default value when missing.
template <class R, class T>
RecordField<R> field_or_default(std::string_view key, T R::*member) {
  auto f = field(key, member);
  f.required = false;
  return f;
}

template <class R>
class RecordReader {
 public:
  // What a value that is neither object nor array is expected to be:
  // "struct <name>", or with the element count for a record that is read
  // as a fixed-length list first ("struct ProjectFile with 2 elements").
  enum class Expecting { Struct, StructWithLength };

  RecordReader(std::string name, std::vector<RecordField<R>> fields, Expecting expecting = Expecting::Struct)
      : name_(std::move(name)), fields_(std::move(fields)), expecting_(expecting) {}

  Result<R> read(const json& raw) const {
    const json* v = &raw;
    json materialized;
    if (raw.is_binary()) {
      materialized = materialize(raw);
      v = &materialized;
    }
    R record{};
    if (v->is_object()) {
      std::vector<bool> seen(fields_.size(), false);
      for (const auto& [key, value] : v->items()) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
          if (fields_[i].key != key) continue;
          if (auto st = fields_[i].read(value, record); !st) return fail(std::move(st.error()));
          seen[i] = true;
          break;
        }
      }
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!seen[i] && fields_[i].required) return fail("missing field `" + std::string(fields_[i].key) + "`");
      }
      return record;
    }
    if (v->is_array()) {
      std::size_t required = 0;
      while (required < fields_.size() && fields_[required].required) ++required;
      const std::size_t n = v->size();
      if (n < required) return fail("invalid length " + std::to_string(n) + ", expected " + with_length());
      if (n > fields_.size())
        return fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
      for (std::size_t i = 0; i < n; ++i) {
        if (auto st = fields_[i].read((*v)[i], record); !st) return fail(std::move(st.error()));
      }
      return record;
    }
    return fail(invalid_type(*v, expecting_ == Expecting::StructWithLength ? with_length() : "struct " + name_));
  }

 private:
  std::string with_length() const {
    return "struct " + name_ + " with " + std::to_string(fields_.size()) +
           (fields_.size() == 1 ? " element" : " elements");
  }

  std::string name_;
  std::vector<RecordField<R>> fields_;
  Expecting expecting_;
};

// One command call being handled: reads arguments, answers once.
class Call {
 public:
  Call(Request& request, std::string_view command) : request_(request), command_(command) {}

  std::string_view command() const { return command_; }

  // A required argument. Missing key (or a body that is not an object):
  // "invalid args `key` for command `cmd`: command cmd missing required key key".
  template <class T>
  Result<T> arg(std::string_view key) {
    auto member = lookup(key, false);
    if (!member) return fail(std::move(member.error()));
    if (*member == nullptr) return fail(frame(key, missing_reason(key)));
    return decode<T>(key, **member);
  }

  // An optional argument: a missing key or null gives no value.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) {
    auto member = lookup(key, true);
    if (!member) return fail(std::move(member.error()));
    if (*member == nullptr || (*member)->is_null()) return std::optional<T>{};
    auto value = decode<T>(key, **member);
    if (!value) return fail(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }

  // The hidden `app` argument; never fails.
  const AppHandle& app();
  // The hidden `manager` argument.
  Result<qm::mcp::McpManager*> manager();

  // Answers.
  void reply_null();
  void reply(const json& value);
  void reply(const ordered_json& value);
  void fail_with(std::string error);
  // "NOT_IMPLEMENTED: <command>", for a command whose body is not written yet.
  void not_implemented();

  // Success value → reply; error string → failure. Works for Status,
  // Result<json>, Result<ordered_json> and any Result<T> that converts to json.
  template <class T>
  void answer(const Result<T>& result) {
    if (!result) return fail_with(result.error());
    if constexpr (std::is_void_v<T>) {
      reply_null();
    } else if constexpr (std::is_same_v<T, ordered_json>) {
      reply(*result);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (*result) reply(json(**result)); else reply_null();
    } else {
      reply(json(*result));
    }
  }

  static std::string frame(std::string_view key, std::string_view command, std::string_view reason);

 private:
  // nullptr when the key is absent; an error for a raw byte body.
  Result<const json*> lookup(std::string_view key, bool optional);
  std::string frame(std::string_view key, std::string_view reason) const {
    return frame(key, command_, reason);
  }
  std::string missing_reason(std::string_view key) const;

  template <class T>
  Result<T> decode(std::string_view key, const json& member) {
    if (nested_deeper_than(member, kMaxArgumentDepth)) return fail(frame(key, too_deep_reason()));
    if constexpr (!std::is_same_v<T, Bytes>) {
      if (member.is_binary()) {
        auto value = Decoder<T>::decode(materialize(member));
        if (!value) return fail(frame(key, value.error()));
        return value;
      }
    }
    auto value = Decoder<T>::decode(member);
    if (!value) return fail(frame(key, value.error()));
    return value;
  }

  Request& request_;
  std::string_view command_;
  AppHandle fallback_app_;
  bool fallback_ready_ = false;
};

}  // namespace qm::app
