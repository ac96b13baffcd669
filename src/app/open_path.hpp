#pragma once
// Which files the page may hand to the system's default application: only a
// project's own asset and document files, so that a page script can never make
// the desktop run or open anything else.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qm::app {

// The path to open when `path` is an absolute path without "." or ".."
// segments, leads through no symbolic link, names an existing regular file
// and lies below the "assets" or "documents" folder of a project folder (one
// holding project.json). `with_program` (a program the page names) is always
// refused. Errors are the reply texts of the opener.
Result<std::string> checked_open_path(std::string_view path, bool with_program);

}  // namespace qm::app
