/*
 * Checks the JSON dump helpers and the OS error text. qm::json dumps keys in sorted order,
 * qm::ordered_json keeps insertion order, and the pretty form indents by two spaces. Every dump
 * replaces invalid UTF-8 with U+FFFD instead of throwing. Error texts read "message (os error N)"
 * and can come from a raw code, a std::error_code or errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "core/error.hpp"
#include "core/json.hpp"

namespace {

TEST(Json, SortedAndOrderedDumps) {
  qm::json sorted = {{"b", 1}, {"a", {{"d", true}, {"c", nullptr}}}};
  EXPECT_EQ(qm::dump_compact(sorted), R"({"a":{"c":null,"d":true},"b":1})");
  qm::ordered_json ordered;
  ordered["success"] = true;
  ordered["stdout"] = "";
  ordered["stderr"] = "x";
  EXPECT_EQ(qm::dump_compact(ordered), R"({"success":true,"stdout":"","stderr":"x"})");
  EXPECT_EQ(qm::dump_pretty(qm::json{{"a", qm::json::array({1})}}), "{\n  \"a\": [\n    1\n  ]\n}");
}

TEST(Json, EveryDumpReplacesInvalidUtf8) {
  qm::json value = {{"k\xFF", "a\xC3\x28z"}};
  const std::string text = qm::dump_compact(value);
  // The lone 0xFF becomes one U+FFFD. So does 0xC3, because the 0x28 after it is not a
  // continuation byte; that byte is then kept as '('.
  EXPECT_EQ(text, "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD(z\"}");
  EXPECT_NO_THROW(qm::dump_pretty(value));
  EXPECT_NO_THROW(qm::dump_compact(qm::ordered_json("\xFF")));
}

TEST(SystemError, MessageThenOsErrorCode) {
  EXPECT_EQ(qm::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(qm::os_error_text(std::error_code(EACCES, std::generic_category())),
            "Permission denied (os error 13)");
  // last_os_error reads errno when it is called, so errno is set just before.
  errno = EEXIST;
  EXPECT_EQ(qm::last_os_error(), "File exists (os error 17)");
}

}  // namespace
