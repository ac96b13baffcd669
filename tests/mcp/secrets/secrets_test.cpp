// API secrets on a real Secret Service: run inside dbus-run-session with a
// throw-away unlocked keyring (CTest mcp_secrets does that).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "core/process.hpp"
#include "mcp/secrets.hpp"

namespace qm::mcp {
namespace {

using namespace std::chrono_literals;
using Got = Result<std::optional<std::string>>;

// Renders a read as an error line, a quoted value, or null for no item, so one comparison checks
// failure, presence and value together.
std::string show(const Got& got) {
  if (!got) return "error: " + got.error();
  return *got ? "\"" + **got + "\"" : "null";
}

std::string show(const Status& st) { return st ? "ok" : "error: " + st.error(); }

// Stores an item the way another program would: only the two attributes.
void plant(const std::string& account, const std::string& bytes) {
  // The secret bytes go in through standard input, and only the service and account attributes are
  // set.
  auto ran = process::run({.argv = {"secret-tool", "store", "--label=planted", "service", "app.quillmark.desktop",
                                    "account", account},
                           .stdin_data = bytes});
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_data;
}

// Each case overwrites the same account, and reading it back must return the exact bytes. Blanks
// are kept, an empty secret reads as "" rather than null, and 1280 ASCII bytes and 1280 UTF-16
// units of emoji both fit. Deleting twice, and deleting an account never stored, both succeed.
TEST(ApiSecrets, StoreReadDeleteTable) {
  const std::string big(1280, 'k');
  std::string astral;  // 640 characters outside the BMP: 1,280 UTF-16 units
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x98\x80";
  struct Case {
    std::string secret;
  } cases[] = {{"  blanks kept  "}, {""}, {big}, {astral}, {"\xC3\xA1rv\xC3\xADz"}};
  for (const auto& c : cases) {
    ASSERT_EQ(show(set_api_secret("table", c.secret)), "ok");
    EXPECT_EQ(show(get_api_secret("table")), "\"" + c.secret + "\"");
  }
  ASSERT_TRUE(delete_api_secret("table").has_value());
  EXPECT_EQ(show(get_api_secret("table")), "null");
  EXPECT_EQ(show(delete_api_secret("table")), "ok");
  EXPECT_EQ(show(get_api_secret("never-stored")), "null");
  EXPECT_EQ(show(delete_api_secret("never-stored")), "ok");
}

// The secret limit falls between 1280 and 1281 UTF-16 units, that is 2560 versus 2562 bytes in
// UTF-16. It is measured in units, not UTF-8 bytes, since the 640 emoji plus one letter also fail.
TEST(ApiSecrets, LimitsAreCheckedBeforeTheStore) {
  const std::string too_long = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  ASSERT_EQ(show(set_api_secret("limit", "old")), "ok");
  EXPECT_EQ(show(set_api_secret("limit", std::string(1281, 'k'))), "error: " + too_long);
  std::string astral_plus_one;
  for (int i = 0; i < 640; ++i) astral_plus_one += "\xF0\x9F\x98\x80";
  astral_plus_one += "a";
  EXPECT_EQ(show(set_api_secret("limit", astral_plus_one)), "error: " + too_long);
  // Reading back the old value shows that a rejected set never reached the store.
  EXPECT_EQ(show(get_api_secret("limit")), "\"old\"");  // the old secret is kept

  // The account limit is 513 characters: 513 works for set, get and delete, and 514 is refused
  // with the same error by all three.
  const std::string ok_account(513, 'a');
  const std::string long_account(514, 'a');
  const std::string account_error = "error: Attribute 'user' is longer than platform limit of 513 chars";
  EXPECT_EQ(show(set_api_secret(ok_account, "s")), "ok");
  EXPECT_EQ(show(get_api_secret(ok_account)), "\"s\"");
  EXPECT_EQ(show(delete_api_secret(ok_account)), "ok");
  EXPECT_EQ(show(set_api_secret(long_account, "s")), account_error);
  EXPECT_EQ(show(get_api_secret(long_account)), account_error);
  EXPECT_EQ(show(delete_api_secret(long_account)), account_error);
}

// Items stored with only the two attributes are still found, overwritten and removed.
TEST(ApiSecrets, ItemsOfAnotherProgramAreReadReplacedAndDeleted) {
  plant("foreign", "from elsewhere");
  EXPECT_EQ(show(get_api_secret("foreign")), "\"from elsewhere\"");
  ASSERT_EQ(show(set_api_secret("foreign", "ours")), "ok");
  EXPECT_EQ(show(get_api_secret("foreign")), "\"ours\"");
  EXPECT_EQ(show(delete_api_secret("foreign")), "ok");
  EXPECT_EQ(show(get_api_secret("foreign")), "null");

  // A non-UTF-8 secret fails on read, but it can still be deleted.
  plant("not-utf8", std::string("\xFF\xFE", 2));
  EXPECT_EQ(show(get_api_secret("not-utf8")), "error: Data is not UTF-8 encoded");
  EXPECT_EQ(show(delete_api_secret("not-utf8")), "ok");
  EXPECT_EQ(show(get_api_secret("not-utf8")), "null");
}

TEST(ApiSecrets, NoSessionBusFailsAtOnce) {
  auto started = std::chrono::steady_clock::now();
  // Runs the command-line tool with the bus address and DISPLAY removed from its environment, so
  // no session bus can be found.
  auto ran = process::run({.argv = {QM_BINARY_ROOT "/tools/qm-cmd/qm-cmd", "get_api_secret", R"({"account":"a"})"},
                           .env_unset = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}});
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->exit_code, 1);
  // An rfind at position 0 is a starts-with test. The error is printed as a quoted JSON string.
  EXPECT_EQ(ran->stdout_data.rfind("\"Couldn't access platform secure storage: ", 0), 0u) << ran->stdout_data;
  // The failure must come quickly, not after waiting on a bus timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ApiSecrets, AnAccountWithANulIsRefused) {
  ASSERT_EQ(show(set_api_secret("mcp-env:a", "first")), "ok");
  // The explicit length of 11 is needed, since a plain literal would end at the NUL.
  const std::string with_nul("mcp-env:a\0B", 11);
  const std::string refused = "error: Attribute 'user' must not contain a NUL character";
  EXPECT_EQ(show(set_api_secret(with_nul, "second")), refused);
  EXPECT_EQ(show(get_api_secret(with_nul)), refused);
  EXPECT_EQ(show(delete_api_secret(with_nul)), refused);
  // The account before the NUL is untouched.
  EXPECT_EQ(show(get_api_secret("mcp-env:a")), "\"first\"");
  EXPECT_EQ(show(delete_api_secret("mcp-env:a")), "ok");
}

// The keyring daemon's process, asked of the bus.
int secret_service_pid() {
  // Asks the bus daemon which process owns the Secret Service name, waiting at most 5000 ms. It
  // returns -1 when there is no session bus or the call fails.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return -1;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return -1;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<int>(pid);
}

TEST(ApiSecrets, SilentKeyringTimesOut) {
  ASSERT_EQ(show(set_api_secret("frozen", "v")), "ok");
  const int pid = secret_service_pid();
  ASSERT_GT(pid, 0);
  set_secret_store_timeout(700ms);
  ::kill(pid, SIGSTOP);
  auto started = std::chrono::steady_clock::now();
  auto got = get_api_secret("frozen");
  auto took = std::chrono::steady_clock::now() - started;
  // Delete is tried while the daemon is still frozen, and it must fail too.
  auto deleted = delete_api_secret("frozen");
  ::kill(pid, SIGCONT);
  // The daemon is resumed and the timeout restored before any check, so the reads below and later
  // tests meet a running daemon with the usual limit.
  set_secret_store_timeout(25s);
  EXPECT_EQ(show(got),
            "error: Couldn't access platform secure storage: the Secret Service did not answer within 0.7 s");
  EXPECT_FALSE(deleted.has_value());
  // The 600 ms floor leaves slack under the 700 ms timeout for clock and scheduling differences.
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 10s);
  // The store answers again once the daemon runs.
  EXPECT_EQ(show(get_api_secret("frozen")), "\"v\"");
  EXPECT_EQ(show(delete_api_secret("frozen")), "ok");
}

// Locks the default collection; nothing in this session can unlock it again
// (no prompt can be shown), so this test runs last.
bool lock_default_collection() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return false;
  // A NULL-terminated list of object paths, as the ^ao format expects.
  const gchar* objects[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
  // The reply type is not checked, so any answer counts as success. Only a failed call returns
  // false.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
      g_variant_new("(^ao)", objects), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// Once the collection is locked, both read and delete must fail with the storage error, not report
// the item as missing. The 5 s timeout bounds the wait on an unlock that can never happen.
TEST(ApiSecrets, ZzALockedKeyringIsTheStoresErrorNotNoKey) {
  ASSERT_EQ(show(set_api_secret("locked", "v")), "ok");
  ASSERT_TRUE(lock_default_collection());
  set_secret_store_timeout(5s);
  auto got = get_api_secret("locked");
  auto deleted = delete_api_secret("locked");
  set_secret_store_timeout(25s);
  EXPECT_EQ(show(got).rfind("error: Couldn't access platform secure storage: ", 0), 0u) << show(got);
  EXPECT_EQ(show(deleted).rfind("error: Couldn't access platform secure storage: ", 0), 0u) << show(deleted);
}

}  // namespace
}  // namespace qm::mcp
