#pragma once
// The project-file tests use the shared isolated test environment under the
// names they were written with.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_env.hpp"

namespace qm::pf_test {

namespace fs = std::filesystem;

using test::read_file;
using test::suite_root;
using test::tree;
using test::write_file;
using Folder = test::TempDir;

inline void git(const fs::path& dir, std::vector<std::string> args) { test::git(dir, std::move(args)); }

// A repository without a configured identity.
inline void init_repo(const fs::path& dir) { test::init_repo(dir, false); }

}  // namespace qm::pf_test
