#include "mcp/secrets.hpp"

#include <libsecret/secret.h>
#include <string.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "core/text.hpp"

namespace qm::mcp {
namespace {

constexpr std::size_t kAccountLimit = 513;       // bytes of UTF-8
constexpr std::size_t kSecretLimitBytes = 2560;  // as UTF-16

std::atomic<long long> g_timeout_ms{25000};

// The two attributes alone identify an item: the schema's own name is not
// matched, so an item written under the same attributes by another program
// is found too.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.quillmark.desktop.ApiSecret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

std::string limit_error(const char* attribute, std::size_t limit) {
  return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " + std::to_string(limit) +
         " chars";
}

Status check_account(const std::string& account) {
  if (account.size() > kAccountLimit) return fail(limit_error("user", kAccountLimit));
  // The store keeps attributes as C strings: the account would end at the
  // NUL and name another account's secret.
  if (account.find('\0') != std::string::npos) return fail("Attribute 'user' must not contain a NUL character");
  return ok();
}

// What a locked item reads as: the store's own text for it.
constexpr const char* kLockedText = "Couldn't access platform secure storage: Cannot get secret of a locked object";

// Failures the user can do something about (no keyring running, a locked
// keyring whose prompt was dismissed, no answer in time) are told apart from
// the store misbehaving.
std::string store_error(const GError* error, bool timed_out) {
  if (timed_out) {
    return fmt::format("Couldn't access platform secure storage: the Secret Service did not answer within {:g} s",
                       static_cast<double>(g_timeout_ms.load()) / 1000.0);
  }
  const std::string message = error ? error->message : "unknown error";
  if (!error || error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR ||
      (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED))
    return "Couldn't access platform secure storage: " + message;
  return "Platform secure storage failure: " + message;
}

// One asynchronous store call, run to its end on a private main context.
// The context stays the same for the life of the process because libsecret
// keeps its D-Bus connection; calls are serialised.
class StoreCall {
 public:
  StoreCall() : lock_(mutex()) {
    g_main_context_push_thread_default(context());
    cancellable_ = g_cancellable_new();
  }
  ~StoreCall() {
    // Let a cancelled call deliver its callback before the context goes back.
    while (!done_) g_main_context_iteration(context(), TRUE);
    g_object_unref(cancellable_);
    g_main_context_pop_thread_default(context());
  }
  GCancellable* cancellable() const { return cancellable_; }

  // Runs the context until the callback marked the call done, or cancels it
  // when the time-out passes. True when it timed out.
  bool wait() {
    GSource* timer = g_timeout_source_new(static_cast<guint>(g_timeout_ms.load()));
    g_source_set_callback(
        timer,
        [](gpointer self) -> gboolean {
          auto* call = static_cast<StoreCall*>(self);
          call->timed_out_ = true;
          g_cancellable_cancel(call->cancellable_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer, context());
    while (!done_) g_main_context_iteration(context(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return timed_out_;
  }

  template <class F>
  static void on_done(GObject* source, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<StoreCall*>(self);
    F::finish(*call, source, result);
    call->done_ = true;
  }

  GError* error = nullptr;
  SecretValue* value = nullptr;
  gboolean flag = FALSE;
  GList* items = nullptr;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static GMainContext* context() {
    static GMainContext* c = g_main_context_new();
    return c;
  }
  std::unique_lock<std::mutex> lock_;
  GCancellable* cancellable_ = nullptr;
  bool done_ = false;
  bool timed_out_ = false;
};

struct Lookup {
  static void finish(StoreCall& call, GObject*, GAsyncResult* result) {
    call.value = secret_password_lookup_binary_finish(result, &call.error);
  }
};
struct Store {
  static void finish(StoreCall& call, GObject*, GAsyncResult* result) {
    call.flag = secret_password_store_finish(result, &call.error);
  }
};
struct Clear {
  static void finish(StoreCall& call, GObject*, GAsyncResult* result) {
    call.flag = secret_password_clear_finish(result, &call.error);
  }
};

struct Search {
  static void finish(StoreCall& call, GObject*, GAsyncResult* result) {
    call.items = secret_password_search_finish(result, &call.error);
  }
};

GHashTable* attributes_for(const std::string& account) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kSecretService));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return attributes;
}

// After a lookup found nothing, or a clear: is an item of the account still
// there, locked (its unlock prompt dismissed or impossible)? Then the store
// has refused, and its refusal is the answer. Asks for no unlock itself.
Status check_not_locked(GHashTable* attributes) {
  StoreCall call;
  secret_password_searchv(schema(), attributes, SECRET_SEARCH_ALL, call.cancellable(), &StoreCall::on_done<Search>,
                          &call);
  const bool timed_out = call.wait();
  if (call.error || timed_out) {
    std::string message = store_error(call.error, timed_out);
    g_clear_error(&call.error);
    g_list_free_full(call.items, g_object_unref);
    return fail(message);
  }
  bool locked = false;
  for (GList* at = call.items; at; at = at->next)
    if (SECRET_IS_ITEM(at->data) && secret_item_get_locked(SECRET_ITEM(at->data))) locked = true;
  g_list_free_full(call.items, g_object_unref);
  if (locked) return fail(kLockedText);
  return ok();
}

}  // namespace

void set_secret_store_timeout(std::chrono::milliseconds timeout) { g_timeout_ms = timeout.count(); }

Result<std::optional<std::string>> get_api_secret(const std::string& account) {
  if (auto checked = check_account(account); !checked) return fail(checked.error());
  GHashTable* attributes = attributes_for(account);
  SecretValue* value = nullptr;
  {
    StoreCall call;  // one store call at a time: ended before the next
    secret_password_lookupv(schema(), attributes, call.cancellable(), &StoreCall::on_done<Lookup>, &call);
    const bool timed_out = call.wait();
    if (call.error || timed_out) {
      g_hash_table_unref(attributes);
      std::string message = store_error(call.error, timed_out);
      g_clear_error(&call.error);
      if (call.value) secret_value_unref(call.value);
      return fail(message);
    }
    value = call.value;
  }
  if (!value) {
    // Nothing came back: not found, or found locked.
    Status unlocked = check_not_locked(attributes);
    g_hash_table_unref(attributes);
    if (!unlocked) return fail(std::move(unlocked.error()));
    return std::optional<std::string>{};
  }
  g_hash_table_unref(attributes);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes ? bytes : "", length);
  secret_value_unref(value);  // libsecret wipes its own copy
  if (!text::is_valid_utf8(secret)) {
    wipe(secret);
    return fail("Data is not UTF-8 encoded");
  }
  return std::optional<std::string>(std::move(secret));
}

Status set_api_secret(const std::string& account, const std::string& secret) {
  if (auto checked = check_account(account); !checked) return checked;
  if (text::utf16_length(secret) * 2 > kSecretLimitBytes)
    return fail(limit_error("password encoded as UTF-16", kSecretLimitBytes));
  GHashTable* attributes = attributes_for(account);
  const std::string label = account + "." + kSecretService;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  StoreCall call;
  // No schema for the write: libsecret would add its name as an extra
  // attribute, and the service replaces only an item with exactly the same
  // attributes, so an item another program wrote would be left beside ours.
  secret_password_storev_binary(nullptr, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                call.cancellable(), &StoreCall::on_done<Store>, &call);
  const bool timed_out = call.wait();
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  if (call.error || timed_out || !call.flag) {
    std::string message = store_error(call.error, timed_out);
    g_clear_error(&call.error);
    return fail(message);
  }
  return ok();
}

Status delete_api_secret(const std::string& account) {
  if (auto checked = check_account(account); !checked) return checked;
  GHashTable* attributes = attributes_for(account);
  {
    StoreCall call;
    secret_password_clearv(schema(), attributes, call.cancellable(), &StoreCall::on_done<Clear>, &call);
    const bool timed_out = call.wait();
    if (call.error || timed_out) {
      g_hash_table_unref(attributes);
      std::string message = store_error(call.error, timed_out);
      g_clear_error(&call.error);
      return fail(message);
    }
  }
  // Nothing matched is success too, unless what matched is locked and stays.
  Status unlocked = check_not_locked(attributes);
  g_hash_table_unref(attributes);
  return unlocked;
}

}  // namespace qm::mcp
