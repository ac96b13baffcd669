// What does the semantic inclusion proof cost next to only parsing what it
// must parse? A 5,000-card project (500 flow files of ten cards with
// positions and dialogue) where the draft changed every file and main holds
// every change rewritten (keys in another order, other white space), so every
// file is parsed on all three sides and found included. Prints the median time
// of the proof, of parsing the same 1,500 texts with the same JSON reader (plain,
// and through the proof's depth-limited parse), and the ratio proof / plain parse.
//
//   semantic_proof_bench [iterations]   (default 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "git_commands/semantic_inclusion.hpp"

using Clock = std::chrono::steady_clock;
using qm::json;
using qm::ordered_json;

namespace {

constexpr int kFiles = 500;
constexpr int kCards = 10;

// Cards in writing order; `reversed` lists them and their keys the other way
// round, as a rewriting merge might.
std::string flow_file(int file, bool draft_change, bool reversed) {
  ordered_json nodes = ordered_json::array();
  for (int c = 0; c < kCards; ++c) {
    ordered_json lines = {"Where does the path lead?", "Into the cave, and further down."};
    if (draft_change) lines.push_back("Then we go together.");
    ordered_json data = {{"speaker", "ent_" + std::to_string(c)}, {"lines", lines}, {"mood", 0.5}};
    ordered_json node = {{"id", "n" + std::to_string(file) + "-" + std::to_string(c)},
                         {"type", "dialogue"},
                         {"position", {{"x", 120 * c}, {"y", 40 * file}}},
                         {"data", data}};
    if (reversed) {
      ordered_json flipped;
      for (auto it = node.rbegin(); it != node.rend(); ++it) flipped[it.key()] = it.value();
      node = flipped;
    }
    nodes.push_back(node);
  }
  if (reversed) std::reverse(nodes.begin(), nodes.end());
  ordered_json file_json = {{"id", "flow_" + std::to_string(file)}, {"nodes", nodes}, {"edges", json::array()}};
  return reversed ? file_json.dump(4) + "\n" : file_json.dump();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  namespace gc = qm::git_commands;

  gc::GitMergeSession session;
  std::vector<const std::string*> texts;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = "flows/flow-" + std::to_string(i) + ".json";
    const std::string base = flow_file(i, false, false), draft = flow_file(i, true, false),
                      main = flow_file(i, true, true);
    session.base.files[path] = base;
    session.base.blobIds[path] = "b" + std::to_string(i);
    session.draft.files[path] = draft;
    session.draft.blobIds[path] = "d" + std::to_string(i);
    session.main.files[path] = main;
    session.main.blobIds[path] = "m" + std::to_string(i);
  }
  for (const auto* side : {&session.base, &session.main, &session.draft})
    for (const auto& [path, text] : side->files) texts.push_back(&text);

  if (!gc::draft_semantically_included(session)) {
    std::fprintf(stderr, "the proof should hold\n");
    return 1;
  }

  std::vector<double> proof_ms, parse_ms, own_ms;
  std::size_t parsed_values = 0;
  for (int run = 0; run < iterations; ++run) {
    auto start = Clock::now();
    const bool included = gc::draft_semantically_included(session);
    proof_ms.push_back(ms_since(start));
    if (!included) return 1;

    start = Clock::now();
    for (const std::string* text : texts) {
      json value = json::parse(*text, nullptr, false);
      parsed_values += value.is_discarded() ? 0 : value.size();
    }
    parse_ms.push_back(ms_since(start));
    start = Clock::now();
    for (const std::string* text : texts) parsed_values += gc::parse_project_json(*text).value.size();
    own_ms.push_back(ms_since(start));
  }

  std::size_t bytes = 0;
  for (const std::string* text : texts) bytes += text->size();
  std::printf("project: %d flow files, %d cards, every file changed on the draft and rewritten on main\n", kFiles,
              kFiles * kCards);
  std::printf("texts parsed per proof:           %zu (%.1f MB)\n", texts.size(), bytes / 1e6);
  std::printf("draft_semantically_included:  %9.2f ms (median of %d)\n", median(proof_ms), iterations);
  std::printf("parsing the same texts alone: %9.2f ms\n", median(parse_ms));
  std::printf("parse_project_json alone:     %9.2f ms\n", median(own_ms));
  std::printf("ratio proof / parse:          %9.2f\n", median(proof_ms) / median(parse_ms));
  return parsed_values == 0 ? 1 : 0;
}
