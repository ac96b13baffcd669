#pragma once
// Failures are values: every fallible function returns Result<T>, whose error
// is the exact error string that a command replies with.
#include <expected>
#include <string>
#include <utility>

namespace qm {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

inline Status ok() { return {}; }

}  // namespace qm
