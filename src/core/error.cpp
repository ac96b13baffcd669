/*
 * Turns an error number into its system message followed by " (os error N)". Error codes of the
 * system or generic category take that form; others give their own message.
 */
#include "core/error.hpp"

#include <cerrno>
#include <cstring>

namespace qm {

std::string os_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message (possibly not in buffer).
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace qm
