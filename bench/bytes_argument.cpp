// How long a 20 MB `bytes` argument takes from request text to the bytes a
// command receives, per MB and as a ratio to a plain copy of the same bytes.
// Also shows the generic JSON DOM road for comparison.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "app/dispatch.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the system clock during a run cannot bend the measured
// time.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs f `runs` times and keeps only the shortest time, so one slow run cannot raise the result;
// with runs of 0 it returns the 1e30 start value.
template <class F>
double best_of(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main() {
  // 20 MiB of bytes, so kMB below comes out as exactly 20.0 and the per-MB figures divide by 20.
  constexpr std::size_t kBytes = 20u * 1024u * 1024u;
  constexpr double kMB = static_cast<double>(kBytes) / (1024.0 * 1024.0);
  std::vector<std::uint8_t> source(kBytes);
  std::uint32_t x = 12345;
  for (auto& b : source) {
    // A fixed-seed linear congruential step, so every run builds the same bytes; the top 8 bits of
    // x are kept because the low bits of such a generator repeat in short cycles.
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  std::string text = R"({"root":"/tmp/p","relativePath":"assets/a.bin","contents":[)";
  // Each byte becomes at most three digits plus a comma, so four characters per byte are reserved,
  // e.g. 255 gives "255,".
  text.reserve(text.size() + kBytes * 4);
  for (std::size_t i = 0; i < source.size(); ++i) {
    // A comma goes before every number but the first, so the array ends without a trailing comma.
    if (i) text += ',';
    text += std::to_string(source[i]);
  }
  text += "]}";

  std::vector<std::uint8_t> decoded;
  const double fast = best_of(3, [&] {
    qm::json args = qm::app::parse_args(text);
    qm::app::Request request;
    request.body = std::move(args);
    qm::app::Call call(request, "write_project_asset_file");
    decoded = std::move(*call.arg<qm::app::Bytes>("contents"));
  });
  // The timings count only if the decoded bytes match the source exactly.
  if (decoded != source) {
    std::fprintf(stderr, "decoded bytes differ from the source\n");
    return 1;
  }

  std::vector<std::uint8_t> copy;
  const double plain_copy = best_of(5, [&] { copy = std::vector<std::uint8_t>(source); });

  // The generic DOM road is timed in a single run, not the best of several.
  const double dom = best_of(1, [&] {
    qm::json args = qm::json::parse(text);
    decoded = std::move(*qm::app::Decoder<qm::app::Bytes>::decode(args["contents"]));
  });

  std::printf("bytes argument: %.0f MB of bytes, %.1f MB of request text\n", kMB,
              static_cast<double>(text.size()) / (1024.0 * 1024.0));
  std::printf("parse_args + decode: %.3f s total, %.2f ms per MB\n", fast, fast * 1000.0 / kMB);
  std::printf("generic JSON DOM + decode: %.3f s total, %.2f ms per MB\n", dom, dom * 1000.0 / kMB);
  std::printf("plain std::vector<uint8_t> copy: %.4f s total, %.3f ms per MB\n", plain_copy,
              plain_copy * 1000.0 / kMB);
  std::printf("ratio decode / copy: %.0fx; generic DOM / fast path: %.1fx\n", fast / plain_copy, dom / fast);
  return 0;
}
