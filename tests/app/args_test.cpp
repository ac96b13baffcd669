// Reading argument kinds, parsing argument text and answering.
#include "app/args.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/records.hpp"

namespace {

using qm::json;
using qm::app::Bytes;
using qm::app::Call;
using qm::app::Request;

// Reads `key` of `args` as T for a command "cmd_name"; returns the value or
// the error string.
template <class T>
qm::Result<T> read(const json& args) {
  // The whole args object becomes the request body and key "k" is read, so every error carries the
  // "invalid args `k` for command `cmd_name`: " prefix that reason strips.
  Request request;
  request.body = args;
  Call call(request, "cmd_name");
  return call.arg<T>("k");
}

template <class T>
qm::Result<std::optional<T>> read_optional(const json& args) {
  Request request;
  request.body = args;
  Call call(request, "cmd_name");
  return call.optional<T>("k");
}

std::string reason(const std::string& error) {
  const std::string prefix = "invalid args `k` for command `cmd_name`: ";
  // rfind with position 0 only matches at the start, so this checks that the prefix leads the
  // message; substr then returns the rest.
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  return error.substr(prefix.size());
}

TEST(ArgumentReader, MissingKeyAndNonObjectBody) {
  // Any body that is not an object, including an array holding the string "k", is reported as a
  // missing required key.
  for (const json& body : {json::object(), json::array({"k"}), json("k"), json(nullptr), json(5)}) {
    auto value = read<std::string>(body);
    ASSERT_FALSE(value) << body;
    EXPECT_EQ(value.error(), "invalid args `k` for command `cmd_name`: command cmd_name missing required key k");
  }
}

TEST(ArgumentReader, RawByteBodyIsRefusedForEveryKey) {
  Request request;
  // A raw bytes payload has no keys: every read fails, optional reads included (see the last
  // check).
  request.body = Bytes{1, 2, 3};
  Call call(request, "cmd_name");
  auto value = call.arg<Bytes>("contents");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(),
            "invalid args `contents` for command `cmd_name`: command cmd_name expected a value for key contents "
            "but the IPC call used a bytes payload");
  EXPECT_FALSE(call.optional<std::string>("path"));
}

TEST(ArgumentReader, ScalarKindsRefuseOtherTypesWithoutConversion) {
  struct Case {
    json value;
    std::string text_error, bool_error;
  } cases[] = {
      {json(5), "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a boolean"},
      {json(-5), "invalid type: integer `-5`, expected a string", "invalid type: integer `-5`, expected a boolean"},
      {json(1.0), "invalid type: floating point `1.0`, expected a string",
       "invalid type: floating point `1.0`, expected a boolean"},
      {json(nullptr), "invalid type: null, expected a string", "invalid type: null, expected a boolean"},
      {json(true), "invalid type: boolean `true`, expected a string", ""},
      {json("true"), "", "invalid type: string \"true\", expected a boolean"},
      {json::array(), "invalid type: sequence, expected a string", "invalid type: sequence, expected a boolean"},
      {json::object(), "invalid type: map, expected a string", "invalid type: map, expected a boolean"},
      {json("say \"hi\"\n"), "", "invalid type: string \"say \\\"hi\\\"\\n\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto text = read<std::string>({{"k", c.value}});
    // An empty expected error means the read must succeed; true stays a boolean and "true" stays a
    // string, with no conversion either way.
    if (c.text_error.empty()) {
      EXPECT_TRUE(text) << c.value;
    } else {
      ASSERT_FALSE(text) << c.value;
      // The message quotes the offending value: its JSON kind, its text, and escapes inside
      // strings.
      EXPECT_EQ(reason(text.error()), c.text_error);
    }
    auto flag = read<bool>({{"k", c.value}});
    if (c.bool_error.empty()) {
      EXPECT_TRUE(flag) << c.value;
    } else {
      ASSERT_FALSE(flag) << c.value;
      EXPECT_EQ(reason(flag.error()), c.bool_error);
    }
  }
}

TEST(ArgumentReader, BytesAcceptOnlyIntegersFrom0To255) {
  // An empty array reads as empty Bytes, not as an error.
  EXPECT_EQ(*read<Bytes>({{"k", {0, 1, 255}}}), (Bytes{0, 1, 255}));
  EXPECT_EQ(*read<Bytes>({{"k", json::array()}}), Bytes{});
  struct Case {
    json value;
    std::string error;
  } cases[] = {
      {{1, 256}, "invalid value: integer `256`, expected u8"},
      {{-1}, "invalid value: integer `-1`, expected u8"},
      {{1.5}, "invalid type: floating point `1.5`, expected u8"},
      {{2.0}, "invalid type: floating point `2.0`, expected u8"},
      {{"1"}, "invalid type: string \"1\", expected u8"},
      {{nullptr}, "invalid type: null, expected u8"},
      {json("AAEC"), "invalid type: string \"AAEC\", expected a sequence"},
      {json::object(), "invalid type: map, expected a sequence"},
      {json(nullptr), "invalid type: null, expected a sequence"},
  };
  // 2.0 is refused although it is integral: only JSON integers count as bytes.
  for (const auto& c : cases) {
    auto value = read<Bytes>({{"k", c.value}});
    ASSERT_FALSE(value) << c.value;
    EXPECT_EQ(reason(value.error()), c.error);
  }
}

TEST(ArgumentReader, ListsMapsAndAnyJson) {
  EXPECT_EQ(*read<std::vector<std::string>>({{"k", {"a", "b"}}}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reason(read<std::vector<std::string>>({{"k", {"a", 1}}}).error()),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(reason(read<std::vector<std::string>>({{"k", "a"}}).error()),
            "invalid type: string \"a\", expected a sequence");
  using Map = std::map<std::string, std::string>;
  // std::map sorts the keys, so the input order b, a does not matter.
  EXPECT_EQ(*read<Map>({{"k", {{"b", "2"}, {"a", "1"}}}}), (Map{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(reason(read<Map>({{"k", {"a"}}}).error()), "invalid type: sequence, expected a map");
  // Any JSON value: null is a value; only a missing key is refused.
  EXPECT_EQ(*read<json>({{"k", nullptr}}), json(nullptr));
  EXPECT_EQ(*read<json>({{"k", {{"x", {1, 2}}}}}), (json{{"x", {1, 2}}}));
  // A missing key is still refused for the any-JSON kind; only a present null counts as a value.
  EXPECT_FALSE(read<json>(json::object()));
}

TEST(ArgumentReader, OptionalKindsTakeMissingOrNullAsNoValue) {
  using OptText = std::optional<std::string>;
  using OptPort = std::optional<std::uint16_t>;
  auto text = [](const json& args) { return read_optional<std::string>(args); };
  auto port = [](const json& args) { return read_optional<std::uint16_t>(args); };
  // For optional kinds, both a missing key and null give nullopt, but a present value of the wrong
  // type still fails.
  EXPECT_EQ(*text(json::object()), std::nullopt);
  EXPECT_EQ(*text({{"k", nullptr}}), std::nullopt);
  EXPECT_EQ(*text({{"k", "x"}}), OptText("x"));
  EXPECT_EQ(reason(text({{"k", 1}}).error()), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(*port({{"k", 0}}), OptPort(0));
  EXPECT_EQ(*port({{"k", 65535}}), OptPort(65535));
  EXPECT_EQ(*port({{"k", nullptr}}), std::nullopt);
  // u16 spans 0 to 65535, so 65536 is a value error and "80" a type error.
  EXPECT_EQ(reason(port({{"k", 65536}}).error()), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(reason(port({{"k", "80"}}).error()), "invalid type: string \"80\", expected u16");
}

TEST(ArgumentReader, ProjectFileFromObjectOrPair) {
  using Files = std::vector<qm::ProjectFile>;
  // An element may be an object with relativePath and contents (extra keys ignored) or a
  // two-element array [path, contents].
  auto files = read<Files>({{"k", {{{"relativePath", "a.json"}, {"contents", "{}"}, {"extra", 1}},
                                   {"b.json", "[]"}}}});
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].relative_path, "a.json");
  EXPECT_EQ((*files)[0].contents, "{}");
  EXPECT_EQ((*files)[1].relative_path, "b.json");
  EXPECT_EQ((*files)[1].contents, "[]");
  struct Case {
    json element;
    std::string error;
  } cases[] = {
      {json::object(), "missing field `relativePath`"},
      {{{"contents", "x"}}, "missing field `relativePath`"},
      // Keys are visited in ascending order: a bad `contents` is found before a missing `relativePath`.
      {{{"contents", 1}}, "invalid type: integer `1`, expected a string"},
      {{"a"}, "invalid length 1, expected struct ProjectFile with 2 elements"},
      {{"a", "b", "c"}, "invalid length 3, expected fewer elements in array"},
      {json(nullptr), "invalid type: null, expected struct ProjectFile with 2 elements"},
      {"a", "invalid type: string \"a\", expected struct ProjectFile with 2 elements"},
  };
  for (const auto& c : cases) {
    // Each bad element is wrapped in a one-element list, so the error comes from the element
    // reader.
    auto value = read<Files>({{"k", {c.element}}});
    ASSERT_FALSE(value) << c.element;
    EXPECT_EQ(reason(value.error()), c.error);
  }
}

// ---- argument text ----

TEST(ParseArgs, SameValueAsTheJsonLibrary) {
  const char* texts[] = {
      "{}",
      " { } ",
      R"({"a":1,"b":[1,2,3],"c":{"d":[300,-1,2.5]},"e":null,"f":"x,]}"})",
      R"({"a":1,"a":2})",  // a repeated key keeps its last value
      R"({"s":"quote \" and ] and \\"})",
      R"({"n":[0,0,0],"m":[ 1 , 2 ],"o":[]})",
      R"([1,2,3])",
      R"("text")",
      R"({"k":[[1,2],[3]]})",
      "{\"k\":\"\xC3\xA9\"}",
  };
  // parse_args must yield the same value as json::parse once materialized; for a repeated key the
  // last value wins.
  for (const char* text : texts) {
    json fast = qm::app::parse_args(text);
    EXPECT_EQ(qm::app::materialize(fast), json::parse(text)) << text;
  }
  // Each bad text must throw json::parse_error, as json::parse would: trailing commas, a missing
  // colon, an invalid UTF-8 byte, a leading zero.
  for (const char* bad : {"", "{", R"({"a":1,})", R"({"a":[1,2,]})", R"({"a" 1})", "{\"a\":\"\xFF\"}", "nul", R"({"k":[01]})", R"({"k":[1e2,]})"}) {
    EXPECT_THROW(qm::app::parse_args(bad), json::parse_error) << bad;
  }
}

TEST(ParseArgs, LargeByteArraysStayCompactAndDecodeExactly) {
  Bytes bytes(5000);
  // The cast keeps i*31 modulo 256, e.g. i=9 gives 279-256=23, so the values spread over the whole
  // byte range.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  std::string text = R"({"root":"/p","contents":[)";
  for (std::size_t i = 0; i < bytes.size(); ++i) text += (i ? "," : "") + std::to_string(bytes[i]);
  text += "]}";
  json args = qm::app::parse_args(text);
  // An array of 5000 byte-range integers is stored packed as binary rather than as 5000 json
  // elements.
  EXPECT_TRUE(args["contents"].is_binary());
  Request request;
  request.body = args;
  Call call(request, "cmd_name");
  EXPECT_EQ(*call.arg<Bytes>("contents"), bytes);
  // Read as another kind, it is the array it was.
  auto any = call.arg<json>("contents");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->is_array());
  EXPECT_EQ(any->size(), bytes.size());
  auto text_value = call.arg<std::string>("contents");
  EXPECT_EQ(text_value.error(), "invalid args `contents` for command `cmd_name`: invalid type: sequence, expected a string");
  auto files = call.arg<std::vector<qm::ProjectFile>>("contents");
  // The first element is bytes[0]=0, which is what the ProjectFile error quotes.
  EXPECT_EQ(files.error(),
            "invalid args `contents` for command `cmd_name`: invalid type: integer `0`, expected struct ProjectFile "
            "with 2 elements");
  // A value over 255 anywhere keeps the ordinary array and its exact error.
  text.insert(text.size() - 2, ",256");
  auto refused = [&] {
    Request r;
    r.body = qm::app::parse_args(text);
    Call c(r, "cmd_name");
    return c.arg<Bytes>("contents");
  }();
  EXPECT_EQ(refused.error(), "invalid args `contents` for command `cmd_name`: invalid value: integer `256`, expected u8");
}

TEST(ParseArgs, RequestLineKeepsCompactBytesInArgs) {
  std::string text = R"({"cmd":"write_project_asset_file","args":{"contents":[)";
  // i%256 keeps every value in byte range, so the list packs even when nested under "args".
  for (int i = 0; i < 1000; ++i) text += (i ? "," : "") + std::to_string(i % 256);
  text += "]}}";
  json line = qm::app::parse_request_line(text);
  EXPECT_EQ(line["cmd"], "write_project_asset_file");
  EXPECT_TRUE(line["args"]["contents"].is_binary());
  EXPECT_EQ(qm::app::materialize(line), json::parse(text));
}

// ---- replies ----

TEST(Replies, SuccessIsCompactJsonAndNullForNoValue) {
  std::vector<qm::app::Reply> replies;
  Request request;
  // A fresh responder is set before each Call, since a responder may answer only once (see the
  // death test below).
  request.responder = qm::app::Responder([&](qm::app::Reply r) { replies.push_back(std::move(r)); });
  {
    Call call(request, "cmd_name");
    // A Status with no value answers null.
    call.answer(qm::Status{});
  }
  request.responder = qm::app::Responder([&](qm::app::Reply r) { replies.push_back(std::move(r)); });
  {
    Call call(request, "cmd_name");
    qm::ordered_json record;
    record["success"] = true;
    // The invalid byte \xFF comes out in value_json as U+FFFD, encoded EF BF BD.
    record["stdout"] = "a\xFF";
    record["stderr"] = "";
    call.answer(qm::Result<qm::ordered_json>(record));
  }
  request.responder = qm::app::Responder([&](qm::app::Reply r) { replies.push_back(std::move(r)); });
  {
    Call call(request, "cmd_name");
    // An empty optional also answers null.
    call.answer(qm::Result<std::optional<std::string>>(std::nullopt));
  }
  request.responder = qm::app::Responder([&](qm::app::Reply r) { replies.push_back(std::move(r)); });
  {
    Call call(request, "cmd_name");
    // A failure gives ok false and an error string, with the same U+FFFD replacement, so the
    // envelope still parses.
    call.answer(qm::Result<int>(qm::fail("WRITE_PROJECT_FILE_FAILED: a\xFF: No such file or directory (os error 2)")));
  }
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_TRUE(replies[0].ok);
  EXPECT_EQ(replies[0].value_json, "null");
  EXPECT_EQ(replies[0].envelope(), R"({"ok":true,"value":null})");
  EXPECT_EQ(replies[1].value_json, "{\"success\":true,\"stdout\":\"a\xEF\xBF\xBD\",\"stderr\":\"\"}");
  EXPECT_EQ(replies[2].value_json, "null");
  EXPECT_FALSE(replies[3].ok);
  // The rejection is a string, and invalid UTF-8 never breaks the envelope.
  json envelope = json::parse(replies[3].envelope());
  EXPECT_EQ(envelope["ok"], false);
  EXPECT_EQ(envelope["error"], "WRITE_PROJECT_FILE_FAILED: a\xEF\xBF\xBD: No such file or directory (os error 2)");
}

TEST(RepliesDeathTest, ResponderAnswersOnlyOnce) {
  // A second answer on one responder must abort with a message containing "resolver consumed".
  EXPECT_DEATH(
      {
        qm::app::Responder responder([](qm::app::Reply) {});
        responder.answer(qm::app::Reply::success("null"));
        responder.answer(qm::app::Reply::success("null"));
      },
      "resolver consumed");
}

}  // namespace

namespace {

json nested_arrays(std::size_t depth) {
  // Built iteratively: depth 1 gives [], depth 2 gives [[]], each pass wrapping once more.
  json v = json::array();
  for (std::size_t i = 1; i < depth; ++i) v = json::array({std::move(v)});
  return v;
}

// nested_text(3) gives "[[[]]]".
std::string nested_text(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The arguments are moved in, never copied: a copy of a deep value would
// itself descend one call per level.
template <class T>
std::string error_of(json args) {
  Request request;
  request.body = std::move(args);
  Call call(request, "cmd_name");
  auto r = call.arg<T>("k");
  return r ? std::string() : r.error();
}

template <class T>
std::string optional_error_of(json args) {
  Request request;
  request.body = std::move(args);
  Call call(request, "cmd_name");
  auto r = call.optional<T>("k");
  return r ? std::string() : r.error();
}

TEST(ArgumentReader, NestingBeyondTheLimitIsRefusedForEveryKind) {
  // The limit is 128 levels: nested_arrays(128) reads as the value, and inside a list 127 levels
  // plus the list also make 128.
  const std::string too_deep = "nested deeper than 128 levels";
  // Up to the limit every kind reads as before.
  EXPECT_TRUE(read<json>(json{{"k", nested_arrays(128)}}).has_value());
  EXPECT_TRUE(read<std::vector<json>>(json{{"k", json::array({nested_arrays(127)})}}).has_value());
  struct Case {
    const char* name;
    std::string (*error_of)(json);  // empty when read
  } cases[] = {
      {"any value", error_of<json>},
      {"optional value", optional_error_of<json>},
      {"list", error_of<std::vector<json>>},
      {"map", error_of<std::map<std::string, json>>},
      {"text", error_of<std::string>},
  };
  // Deep enough to exhaust a thread's stack if anything descended per level;
  // parsed from text, as the page's requests are.
  const std::string deep_list = "{\"k\":" + nested_text(100000) + "}";
  // The map level adds one more depth, so a too-deep value inside a map is refused as well.
  const std::string deep_map = "{\"k\":{\"m\":" + nested_text(100000) + "}}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string* text : {&deep_list, &deep_map}) {
      // Every kind reports the depth error, even text, where a type error might otherwise be
      // expected.
      EXPECT_EQ(reason(c.error_of(qm::app::parse_args(*text))), too_deep);
    }
    // Wrapping 128 levels in a list makes 129, one past the limit.
    EXPECT_EQ(reason(c.error_of(json{{"k", json::array({nested_arrays(128)})}})), too_deep);
  }
}

TEST(ArgumentReader, MaterializeWalksAnyDepthWithoutRecursion) {
  // Parsing and materializing 100000 levels must finish without descending one call per level.
  json deep = qm::app::parse_args("{\"k\":" + nested_text(100000) + "}");
  json copy = qm::app::materialize(deep);
  std::size_t depth = 0;
  for (const json* v = &copy["k"]; v->is_array() && !v->empty(); v = &(*v)[0]) ++depth;
  // The loop counts non-empty arrays; the innermost one is empty, so 100000 levels give 99999.
  EXPECT_EQ(depth, 99999u);
  // Packed byte lists come back as plain arrays wherever they sit.
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += (i ? "," : "") + std::to_string(i % 256);
  json packed = qm::app::parse_args("{\"a\":[" + bytes + "],\"b\":{\"c\":[1]}}");
  ASSERT_TRUE(packed["a"].is_binary());
  json plain = qm::app::materialize(packed);
  ASSERT_TRUE(plain["a"].is_array());
  EXPECT_EQ(plain["a"].size(), 300u);
  // Element 299 is 299 % 256 = 43, showing the unpacked values are exact.
  EXPECT_EQ(plain["a"][299], 299 % 256);
  EXPECT_EQ(plain["b"], (json{{"c", {1}}}));
}

}  // namespace
