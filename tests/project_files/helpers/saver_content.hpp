#pragma once
// The two versions of each file that the batch saver alternates between.
#include <string>

namespace qm::pf_test {

inline std::string saver_path(int index) {
  return "flows/flow_" + std::to_string(index) + ".json";
}

inline std::string saver_content(int index, int version, int size) {
  std::string head = "{\n  \"file\": " + std::to_string(index) + ",\n  \"version\": " +
                     std::to_string(version) + ",\n  \"pad\": \"";
  std::string tail = "\"\n}\n";
  int pad = size - static_cast<int>(head.size() + tail.size());
  return head + std::string(pad > 0 ? pad : 0, static_cast<char>('a' + version)) + tail;
}

}  // namespace qm::pf_test
