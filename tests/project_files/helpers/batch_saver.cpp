// Saves the same project over and over, alternating between two versions of
// every file, until it is killed. The kill test stops it at random moments
// and checks that every file is still one whole version.
//
//   qm_batch_saver <root> <file count> <bytes per file>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "project_files/project_commands.hpp"
#include "saver_content.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <root> <file count> <bytes per file>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int count = std::atoi(argv[2]);
  const int size = std::atoi(argv[3]);
  std::vector<qm::ProjectFile> versions[2];
  for (int v = 0; v < 2; ++v) {
    for (int i = 0; i < count; ++i) {
      versions[v].push_back({qm::pf_test::saver_path(i), qm::pf_test::saver_content(i, v, size)});
    }
  }
  for (unsigned long long round = 1;; ++round) {
    auto saved = qm::project_files::write_project_files(root, versions[round % 2]);
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
  }
}
