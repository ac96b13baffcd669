#pragma once
// Whole-file replacement that a crash can never leave half written: the bytes
// go to a temporary file in the project's local editor-data folder
// (".quillmark/", ignored by git and never listed as project content), are
// flushed to disk, and the temporary file is renamed over the target.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qm::project_files {

inline constexpr const char* kLocalDataDir = ".quillmark";
inline constexpr const char* kTempPrefix = ".qm-write-";

// An open handle on a project's ".quillmark" folder, held for one batch.
class TempDir {
 public:
  // Confines ".quillmark" like any project path (no link, inside the root),
  // creates it when missing and removes temporary files that a crashed write
  // left there. Error: "INVALID_PROJECT_FILE_PATH: .quillmark" for a folder
  // that is a link, lies outside the root or is not a folder; the system error
  // text when it cannot be created or opened.
  static Result<TempDir> open(const std::filesystem::path& root);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Closes the handle; removes ".quillmark" again when this batch created it
  // and it is still empty.
  ~TempDir();

  // Replaces `target` with `bytes`. The system error text on failure; the
  // temporary file never survives a failure. An existing file's permission
  // bits are kept.
  Status replace_file(const std::filesystem::path& target, std::string_view bytes) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir() = default;
  void release();
  int fd_ = -1;
  std::filesystem::path path_;
  bool created_ = false;
};

// Writes `bytes` into `target` in place (create or truncate), flushing them.
Status write_file_in_place(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qm::project_files
