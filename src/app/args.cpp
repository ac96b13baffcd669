/*
 * Implements the argument readers and answer path declared alongside `Call`. JSON values are
 * described for mismatch messages, compact byte arrays are turned back into plain arrays, and the
 * scalar and byte kinds are decoded with range checks. `Call` looks keys up in the request body,
 * supplies the hidden `app` and `manager` arguments, and answers through the request's
 * `Responder`. A `Reply` is either a ready JSON value text or an error string, wrapped into an
 * ok/error envelope, and a responder may answer only once.
 */
#include "app/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/app_dirs.hpp"

namespace qm::app {

namespace {

// A string as it appears in a mismatch description: in double quotes, with
// quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Keeps a float visibly a float in messages: fmt prints 3.0 as "3", so ".0" is appended to give
// "3.0", while "1.5" or "1e+20" already carry a dot or exponent and stay as they are.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array:
    // A binary value stands for a compactly stored byte array, so it is described as the sequence
    // the page sent.
    case json::value_t::binary: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

json materialize(const json& value) {
  json out;
  struct Step {
    const json* from;
    json* to;
  };
  // Each step pairs a source node with the slot in the copy it fills; children are pushed as their
  // parent is built, and the order they are popped in does not matter because every step writes
  // only its own slot.
  std::vector<Step> todo{{&value, &out}};
  while (!todo.empty()) {
    const auto [from, to] = todo.back();
    todo.pop_back();
    if (from->is_binary()) {
      const auto& bytes = from->get_binary();
      *to = json::array();
      auto& array = to->get_ref<json::array_t&>();
      array.reserve(bytes.size());
      for (std::uint8_t b : bytes) array.emplace_back(b);
    } else if (from->is_array()) {
      *to = json::array();
      auto& array = to->get_ref<json::array_t&>();
      array.resize(from->size());  // never resized again: the slots stay put
      for (std::size_t i = 0; i < array.size(); ++i) todo.push_back({&(*from)[i], &array[i]});
    } else if (from->is_object()) {
      *to = json::object();
      for (const auto& [key, member] : from->items()) todo.push_back({&member, &(*to)[key]});
    } else {
      *to = *from;
    }
  }
  return out;
}

std::string too_deep_reason() { return too_deep_text(kMaxArgumentDepth); }

namespace {

template <class Int>
Result<Int> decode_unsigned(const json& v, std::string_view expected) {
  // The range check runs on the 64-bit value before narrowing: for u8, 256 is rejected as "invalid
  // value: integer `256`, expected u8", and -1 is rejected through the signed branch, whereas 1.0
  // is not an integer kind and gets the "invalid type" text.
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return fail(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    return static_cast<Int>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return fail(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    return static_cast<Int>(n);
  }
  return fail(invalid_type(v, expected));
}

}  // namespace

Result<std::string> Decoder<std::string>::decode(const json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> Decoder<bool>::decode(const json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint8_t> Decoder<std::uint8_t>::decode(const json& v) {
  return decode_unsigned<std::uint8_t>(v, "u8");
}

Result<std::uint16_t> Decoder<std::uint16_t>::decode(const json& v) {
  return decode_unsigned<std::uint16_t>(v, "u16");
}

Result<Bytes> Decoder<Bytes>::decode(const json& v) {
  if (v.is_binary()) {
    const auto& bytes = v.get_binary();
    return Bytes(bytes.begin(), bytes.end());
  }
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  const auto& elements = v.get_ref<const json::array_t&>();
  Bytes out(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const json& e = elements[i];
    // In-range unsigned elements take the short path; anything else, such as 300 or "a", goes
    // through decode_unsigned so the error reads the same as for a lone u8.
    if (e.is_number_unsigned()) {
      auto n = e.get<std::uint64_t>();
      if (n <= 255) {
        out[i] = static_cast<std::uint8_t>(n);
        continue;
      }
    }
    auto b = decode_unsigned<std::uint8_t>(e, "u8");
    if (!b) return fail(std::move(b.error()));
    out[i] = *b;
  }
  return out;
}

// ---- Call ----

std::string Call::frame(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string Call::missing_reason(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

// A bytes body has no keys, so every lookup fails with a framed error; a body that is not an
// object counts as having no keys, so `arg` reports the key missing and `optional` gives no value.
Result<const json*> Call::lookup(std::string_view key, bool) {
  if (std::holds_alternative<Bytes>(request_.body)) {
    return fail(frame(key, fmt::format("command {} expected a value for key {} but the IPC call used a "
                                       "bytes payload",
                                       command_, key)));
  }
  const json& body = std::get<json>(request_.body);
  if (!body.is_object()) return static_cast<const json*>(nullptr);
  auto it = body.find(key);
  if (it == body.end()) return static_cast<const json*>(nullptr);
  return &*it;
}

// The fallback handle is built from the application folders on first use and cached for the rest
// of this call.
const AppHandle& Call::app() {
  if (request_.app != nullptr) return *request_.app;
  if (!fallback_ready_) {
    fallback_app_ = AppHandle::from_environment();
    fallback_ready_ = true;
  }
  return fallback_app_;
}

Result<qm::mcp::McpManager*> Call::manager() {
  if (request_.manager == nullptr) {
    return fail(frame("manager", fmt::format("state McpManager is not managed for command {}", command_)));
  }
  return request_.manager;
}

// The value is JSON text, so a null answer is the literal `null`.
void Call::reply_null() { request_.responder.answer(Reply::success("null")); }

void Call::reply(const json& value) {
  std::string text;
  // If serialization throws, the call is answered with the exception's text as a failure, so it
  // still gets exactly one answer.
  try {
    text = dump_compact(value);
  } catch (const std::exception& e) {
    return fail_with(e.what());
  }
  request_.responder.answer(Reply::success(std::move(text)));
}

void Call::reply(const ordered_json& value) {
  std::string text;
  try {
    text = dump_compact(value);
  } catch (const std::exception& e) {
    return fail_with(e.what());
  }
  request_.responder.answer(Reply::success(std::move(text)));
}

void Call::fail_with(std::string error) { request_.responder.answer(Reply::failure(std::move(error))); }

void Call::not_implemented() { fail_with("NOT_IMPLEMENTED: " + std::string(command_)); }

// ---- Reply, Responder, AppHandle ----

Reply Reply::success(std::string value_json) { return Reply{true, std::move(value_json), {}}; }
Reply Reply::failure(std::string error) { return Reply{false, {}, std::move(error)}; }

// `value_json` is already JSON and is spliced in raw; the error is plain text and is escaped, so
// `bad "x"` becomes `{"ok":false,"error":"bad \"x\""}`.
std::string Reply::envelope() const {
  if (ok) return "{\"ok\":true,\"value\":" + value_json + "}";
  return "{\"ok\":false,\"error\":" + dump_compact(json(error)) + "}";
}

// A second answer aborts the process. The answer counts as given even when there is no callback to
// pass it to.
void Responder::answer(Reply reply) {
  if (answered_) {
    std::fputs("resolver consumed\n", stderr);
    std::abort();
  }
  answered_ = true;
  if (fn_) fn_(std::move(reply));
}

AppHandle AppHandle::from_environment() {
  return AppHandle{app_dirs::resource_dir(), app_dirs::data_dir(), app_dirs::log_dir()};
}

}  // namespace qm::app
