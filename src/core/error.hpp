#pragma once
#include <string>
#include <string_view>
#include <system_error>

namespace qm {

// "<message> (os error N)": the form every system failure takes in replies.
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);
// The current errno as above.
std::string last_os_error();

}  // namespace qm
