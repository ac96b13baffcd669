#pragma once
// API secrets in the Secret Service (libsecret): one item per account with
// the attributes service = "app.quillmark.desktop" and account = the account
// as given. Items are found by those two attributes alone, so one written by
// another program is read and deleted too. Every call is asynchronous on a
// main context of its own with a time-out, so a keyring that wants a password
// never freezes the command thread, and no GTK is needed. Nothing is logged.
#include <chrono>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qm::mcp {

inline constexpr const char* kSecretService = "app.quillmark.desktop";

Result<std::optional<std::string>> get_api_secret(const std::string& account);
Status set_api_secret(const std::string& account, const std::string& secret);
Status delete_api_secret(const std::string& account);

// How long one store call may take before it is cancelled (tests shorten it).
void set_secret_store_timeout(std::chrono::milliseconds timeout);

}  // namespace qm::mcp
