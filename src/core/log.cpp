/*
 * Formats log records as UTC-stamped lines and sends them through an spdlog logger to standard
 * output and a size-limited file. install builds the sinks and logger, then publishes them
 * together with the level as one immutable Installed snapshot under g_mutex. write copies that
 * snapshot under the lock, filters by level, formats the line itself and hands it to spdlog at a
 * fixed level, so spdlog's own level and pattern do no filtering or formatting. uninstall clears
 * the snapshot, and later records are dropped.
 */
#include "core/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/error.hpp"
#include "core/text.hpp"

namespace qm::log {

namespace fs = std::filesystem;

namespace {

// A single log file with a size limit: when the file is not empty and the
// next line would take it past the limit, the file is deleted and the line
// begins a new one.
class SizeLimitedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static Result<std::shared_ptr<SizeLimitedFileSink>> open(fs::path path, std::size_t max_bytes) {
    auto sink = std::shared_ptr<SizeLimitedFileSink>(new SizeLimitedFileSink(std::move(path), max_bytes));
    if (auto st = sink->open_file(false); !st) return fail(std::move(st.error()));
    return sink;
  }
  ~SizeLimitedFileSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line(msg.payload.data(), msg.payload.size());
    line += '\n';
    const std::size_t n = line.size();
    // After a failed reopen file_ stays null, and every later record for this sink is dropped.
    if (file_ == nullptr) return;
    // Example: with a 40000-byte limit and 39990 bytes written, a 20-byte line deletes the file
    // and starts a fresh one; an empty file takes any line, even one longer than the limit.
    if (size_ > 0 && size_ + n > max_bytes_) {
      std::fclose(file_);
      file_ = nullptr;
      std::error_code ec;
      fs::remove(path_, ec);
      if (!open_file(true)) return;
    }
    // size_ grows only when the whole line was written, so a short write does not count toward the
    // limit.
    if (std::fwrite(line.data(), 1, n, file_) == n) size_ += n;
    std::fflush(file_);
  }
  void flush_() override {
    if (file_ != nullptr) std::fflush(file_);
  }

 private:
  SizeLimitedFileSink(fs::path path, std::size_t max_bytes) : path_(std::move(path)), max_bytes_(max_bytes) {}

  Status open_file(bool truncate) {
    // Append mode keeps the lines of an earlier run, and the size read back counts them toward the
    // limit; truncation is used only right after the old file was removed.
    file_ = std::fopen(path_.c_str(), truncate ? "wb" : "ab");
    if (file_ == nullptr) return fail(last_os_error());
    std::error_code ec;
    const auto size = fs::file_size(path_, ec);
    size_ = ec ? 0 : static_cast<std::size_t>(size);
    return ok();
  }

  fs::path path_;
  std::size_t max_bytes_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
};

struct Installed {
  std::shared_ptr<spdlog::logger> logger;
  Level level = Level::Info;
};

std::mutex g_mutex;
// Shared ownership lets a write that already took the snapshot keep using its logger while install
// or uninstall replaces it.
std::shared_ptr<const Installed> g_installed;  // guarded by g_mutex

std::shared_ptr<const Installed> current() {
  std::lock_guard lock(g_mutex);
  return g_installed;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target, level_name(level), message);
}

void write(Level level, std::string_view target, std::string_view message) {
  auto installed = current();
  // Levels compare by their order in the enum, Trace lowest; a null snapshot means nothing is
  // installed.
  if (!installed || level < installed->level) return;
  std::string line = format_line(std::chrono::system_clock::now(), level, target, text::from_utf8_lossy(message));
  // The sinks print the payload as it is ("%v"); each record is one line.
  installed->logger->log(spdlog::level::info, "{}", line);
}

Status install(const Settings& settings) {
  std::vector<spdlog::sink_ptr> sinks;
  if (settings.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (settings.file) {
    std::error_code ec;
    fs::create_directories(settings.file->parent_path(), ec);
    if (ec) return fail("failed to create the log folder " + settings.file->parent_path().string() + ": " +
                        os_error_text(ec));
    auto sink = SizeLimitedFileSink::open(*settings.file, settings.max_file_bytes);
    if (!sink) return fail("failed to open the log file " + settings.file->string() + ": " + sink.error());
    sinks.push_back(*sink);
  }
  auto logger = std::make_shared<spdlog::logger>("quillmark", sinks.begin(), sinks.end());
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::trace);
  // Every record is flushed as soon as it is logged.
  logger->flush_on(spdlog::level::trace);
  auto installed = std::make_shared<Installed>();
  installed->logger = std::move(logger);
  installed->level = settings.level;
  std::lock_guard lock(g_mutex);
  g_installed = std::move(installed);
  return ok();
}

void uninstall() {
  std::lock_guard lock(g_mutex);
  g_installed.reset();
}

}  // namespace qm::log
