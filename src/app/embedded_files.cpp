/*
 * Serves the front end built into the executable by mapping URL paths to entries of the embedded
 * table, unpacking an entry's brotli stream and choosing a MIME type from its extension. Lookups
 * are binary searches, so both the file rows and the page-hash rows must be sorted by path.
 * resolve_embedded_request normalizes the URL path, tries several candidate keys through
 * find_embedded_file and falls back to "/index.html". page_script_hashes uses the same sorted
 * search on the per-page hash list.
 */
#include "app/embedded_files.hpp"
#include "core/ascii.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <array>
#include <utility>

namespace qm::app {

namespace {

// Finds the row with lower_bound using plain string ordering and accepts only an exact match.
// Example: with rows "/a.js" and "/index.html", the key "/b" lands on "/index.html", which
// differs, so the result is nullptr.
template <class Row>
const Row* find_sorted(std::span<const Row> rows, std::string_view key) {
  auto it = std::lower_bound(rows.begin(), rows.end(), key,
                             [](const Row& row, std::string_view k) { return row.path < k; });
  if (it == rows.end() || it->path != key) return nullptr;
  return &*it;
}

}  // namespace

const EmbeddedFile* find_embedded_file(const EmbeddedAssetTable& table, std::string_view key) {
  return find_sorted(table.files, key);
}

std::string percent_decode(std::string_view text) { return ascii::percent_decode(text); }

const EmbeddedFile* resolve_embedded_request(const EmbeddedAssetTable& table,
                                             std::string_view url_path) {
  std::string path(url_path);
  // Only one trailing slash is removed, and this happens before decoding. Trace of "docs/": it
  // becomes "docs", then "/docs", and the keys tried are "/docs", "/docs.html",
  // "/docs/index.html", then "/index.html".
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = percent_decode(path);
  // Both "" and "/" arrive here empty after the trailing slash is dropped.
  if (path.empty()) return find_embedded_file(table, "/index.html");
  if (path.front() != '/') path.insert(path.begin(), '/');
  for (const std::string& key : {path, path + ".html", path + "/index.html"}) {
    if (const EmbeddedFile* file = find_embedded_file(table, key)) return file;
  }
  return find_embedded_file(table, "/index.html");
}

std::span<const std::string_view> page_script_hashes(const EmbeddedAssetTable& table,
                                                     std::string_view key) {
  if (const PageScriptHashes* page = find_sorted(table.page_script_hashes, key)) return page->hashes;
  return {};
}

Result<std::string> decompress_embedded_file(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("brotli decoder could not be created");
  std::string out;
  // The output is produced in 64 KiB pieces, and each piece is appended to out.
  std::array<std::uint8_t, 64 * 1024> buffer;
  auto* next_in = reinterpret_cast<const std::uint8_t*>(file.brotli.data());
  std::size_t avail_in = file.brotli.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All of the input is handed over at once. The decoder asks for more output whenever the buffer
  // fills, and the loop stops on success, on error, or when the decoder needs more input. A
  // truncated stream ends with that last case and is reported as corrupt.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail("corrupt embedded file " + std::string(file.path));
  }
  return out;
}

std::string_view mime_type_for_path(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},  {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
      {".svg", "image/svg+xml"},     {".webp", "image/webp"},        {".ico", "image/x-icon"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},       {".ttf", "font/ttf"},
      {".txt", "text/plain"},        {".md", "text/markdown"},       {".wasm", "application/wasm"},
      {".map", "application/json"},  {".xml", "application/xml"},    {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},         {".ogg", "audio/ogg"},          {".mp4", "video/mp4"},
      {".webm", "video/webm"},
  };
  // The extension is taken from the last dot only if it comes after the last slash. "/v1.2/file"
  // has none and gets the octet-stream default. "/a/Logo.PNG" yields ".png" after lowercasing,
  // which maps to image/png.
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [suffix, type] : kTypes) {
    if (suffix == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace qm::app
