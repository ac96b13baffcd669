/*
 * Writes JSON compactly or with a two-space indent, and reads untrusted JSON through a SAX builder
 * that refuses nesting past a limit before the value is built. parse_json_limited drives
 * DepthLimitedBuilder through nlohmann's sax_parse. It then checks the builder's depth flag before
 * its error state, so a too-deep input is reported as TooDeep even though the stopped parse also
 * counts as failed.
 */
#include "core/json_limits.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace qm {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// The library's own tree builder, stopped at the first array or object
// deeper than the limit, keeping the reader's description of a syntax fault.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  DepthLimitedBuilder(json& result, std::size_t limit) : Base(result, /*allow_exceptions=*/false), limit_(limit) {}
  bool start_object(std::size_t size) { return enter() && Base::start_object(size); }
  bool start_array(std::size_t size) { return enter() && Base::start_array(size); }
  // Each close undoes the count its opening added, so depth_ always equals the nesting the reader
  // is currently inside.
  bool end_object() { return --depth_, Base::end_object(); }
  bool end_array() { return --depth_, Base::end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    syntax_message_ = ex.what();
    return Base::parse_error(position, token, ex);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& syntax_message() const { return syntax_message_; }

 private:
  // The depth goes up before the test, so with limit 2 the third nested opening sets too_deep_,
  // and returning false stops the parse there.
  bool enter() {
    if (++depth_ <= limit_) return true;
    too_deep_ = true;
    return false;
  }
  std::size_t limit_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string syntax_message_;
};

}  // namespace

std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_compact(const ordered_json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_pretty(const json& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_pretty(const ordered_json& value) { return value.dump(2, ' ', false, kReplace); }

// Example with limit 1: for [[1]] the outer array at depth 0 passes, while the inner one at depth
// 1 gives 1 + 1 > 1 and returns true.
bool nested_deeper_than(const json& value, std::size_t limit) {
  std::vector<std::pair<const json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    const auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_array() && !v->is_object()) continue;
    if (depth + 1 > limit) return true;
    for (const json& element : *v) todo.push_back({&element, depth + 1});
  }
  return false;
}

std::string too_deep_text(std::size_t limit) { return fmt::format("nested deeper than {} levels", limit); }

std::expected<json, JsonReadError> parse_json_limited(std::string_view text, std::size_t max_depth) {
  json value;
  DepthLimitedBuilder builder(value, max_depth);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.too_deep()) return std::unexpected(JsonReadError{JsonReadError::Kind::TooDeep, too_deep_text(max_depth)});
  // When the parse failed without the reader describing a fault, the message is empty and a fixed
  // text stands in for it.
  if (!parsed || builder.is_errored()) {
    std::string message = builder.syntax_message();
    if (message.empty()) message = "unexpected end of input";
    return std::unexpected(JsonReadError{JsonReadError::Kind::Syntax, std::move(message)});
  }
  return value;
}

}  // namespace qm
