#pragma once
// Whole-file replacement that a crash can never leave half written: the bytes
// go to a temporary file in the project's local editor-data folder
// (".quillmark/", ignored by git and never listed as project content), are
// flushed to disk, and the temporary file is renamed over the target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A folder below a base folder, reached one component at a time without ever
// following a link (openat with O_NOFOLLOW), for writing into folders that
// someone else made (an engine repository as export target). The base itself
// is the writer's choice and is opened as given.
class NoLinkFolder {
 public:
  // Opens base/components..., creating missing components when `create`.
  // Errors: "PATH_IS_LINK: <path>" for an existing link on the way,
  // "NOT_A_FOLDER: <path>" for something else that is not a folder, or the
  // system error text.
  static Result<NoLinkFolder> open(const std::filesystem::path& base, const std::vector<std::string>& components,
                                   bool create);

  NoLinkFolder(NoLinkFolder&& other) noexcept;
  NoLinkFolder& operator=(NoLinkFolder&& other) noexcept;
  NoLinkFolder(const NoLinkFolder&) = delete;
  NoLinkFolder& operator=(const NoLinkFolder&) = delete;
  ~NoLinkFolder();

  // Replaces the entry `name` of this folder with `bytes`: a temporary file
  // in the folder, flushed, renamed over it. An existing link of that name
  // is refused ("PATH_IS_LINK: <path>") and left alone.
  Status replace_file(const std::string& name, std::string_view bytes) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  NoLinkFolder() = default;
  int fd_ = -1;
  std::filesystem::path path_;
};

// The first existing link among the components of base/relative below base
// (lstat of each part, base itself not looked at), or none. Parts after the
// first missing one are not looked at.
std::optional<std::filesystem::path> first_link_below(const std::filesystem::path& base,
                                                      const std::filesystem::path& relative);

}  // namespace qm::project_files
