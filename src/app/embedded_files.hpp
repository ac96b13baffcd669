#pragma once
// The front end built into the executable: one brotli stream per file, keyed
// by URL path ("/index.html", "/assets/…"), plus the SHA-256 hashes of every
// script file and of every inline script of each HTML page for the page's
// content security policy. The table itself is generated at build time by
// tools/embed; this module only looks files up and unpacks them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qm::app {

struct EmbeddedFile {
  std::string_view path;    // "/assets/index-abc.js"
  std::string_view brotli;  // the file's bytes as one brotli stream
};

struct PageScriptHashes {
  std::string_view path;                      // "/docs/index.html"
  std::span<const std::string_view> hashes;  // "'sha256-…'" of each inline script
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedFile> files;                // sorted by path
  std::span<const std::string_view> script_hashes;    // one per ".js" file
  std::span<const PageScriptHashes> page_script_hashes;  // sorted by path
};

// The table compiled into the program (generated source).
const EmbeddedAssetTable& embedded_asset_table();

// Exact key lookup; nullptr when absent.
const EmbeddedFile* find_embedded_file(const EmbeddedAssetTable& table, std::string_view key);

// The file that answers a request for `url_path` (the path part of the URL,
// still percent-encoded): an empty path means "/index.html"; a trailing "/"
// is dropped and the path percent-decoded; then the first existing key of
// the path, the path + ".html", the path + "/index.html", and "/index.html".
// nullptr only when the table has no "/index.html" either.
const EmbeddedFile* resolve_embedded_request(const EmbeddedAssetTable& table,
                                             std::string_view url_path);

// The inline-script hashes of one HTML page (empty for other keys).
std::span<const std::string_view> page_script_hashes(const EmbeddedAssetTable& table,
                                                     std::string_view key);

// The decompressed bytes of a file.
Result<std::string> decompress_embedded_file(const EmbeddedFile& file);

// Percent-decoding of a URL path ("%20" → " "); malformed escapes are kept.
std::string percent_decode(std::string_view text);

// The MIME type served for a key, by its extension.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace qm::app
