#pragma once
// One file of a project to write: a project-relative path with "/"
// separators and the text written as its UTF-8 bytes unchanged.
#include <string>

namespace qm {

struct ProjectFile {
  std::string relative_path;
  std::string contents;
};

}  // namespace qm
