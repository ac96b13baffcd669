/*
 * Tests the packed web files the shell serves: a table of Brotli-compressed files in key order is
 * built in memory, looked up with resolve_embedded_request and inflated with
 * decompress_embedded_file. Helper checks cover percent decoding and the MIME type chosen from a
 * path's extension. The embed tool runs as a separate program over a throwaway folder to check
 * that it packs each file and emits SHA-256 hashes in the content-security-policy form for script
 * files and inline scripts. The window icon is then decoded from the packed favicon.
 */
#include "app/embedded_files.hpp"
#include "shell/shell_internal.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qm::app::EmbeddedAssetTable;
using qm::app::EmbeddedFile;

std::string compress(const std::string& data) {
  // The buffer starts at Brotli's worst-case bound plus slack and is cut to the size
  // BrotliEncoderCompress writes back through size; 5 is the quality on Brotli's 0 to 11 scale.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small table in key order, like the generated one.
struct Table {
  std::vector<std::string> keys, bodies;
  std::vector<EmbeddedFile> files;
  EmbeddedAssetTable table;
  explicit Table(std::vector<std::pair<std::string, std::string>> entries) {
    for (auto& [k, v] : entries) {
      keys.push_back(k);
      bodies.push_back(compress(v));
    }
    // The EmbeddedFile list is built in a second pass, once keys and bodies have reached their
    // final size.
    for (std::size_t i = 0; i < keys.size(); ++i) files.push_back({keys[i], bodies[i]});
    table.files = files;
  }
};

std::string body_of(const EmbeddedAssetTable& table, const char* request) {
  const EmbeddedFile* f = qm::app::resolve_embedded_request(table, request);
  if (f == nullptr) return "<none>";
  auto text = qm::app::decompress_embedded_file(*f);
  return text ? *text : "<corrupt>";
}

TEST(EmbeddedFiles, LookupOrder) {
  Table t({{"/assets/app.js", "js"},
           {"/docs/manual/index.html", "manual start"},
           {"/docs/manual/settings.html", "settings"},
           {"/docs/my file.html", "spaced"},
           {"/index.html", "app page"}});
  // An empty request, a bare slash and any miss fall back to /index.html; the leading slash is
  // optional; a folder path or a name without extension finds the matching index.html or .html
  // file, with or without a trailing slash; %20 is decoded before lookup; keys are case-sensitive,
  // so /ASSETS misses and falls back.
  struct Case {
    const char* request;
    const char* body;
  } cases[] = {
      {"", "app page"},
      {"/", "app page"},
      {"/index.html", "app page"},
      {"/assets/app.js", "js"},
      {"assets/app.js", "js"},
      {"/docs/manual/", "manual start"},
      {"/docs/manual", "manual start"},
      {"/docs/manual/settings", "settings"},
      {"/docs/manual/settings/", "settings"},
      {"/docs/my%20file", "spaced"},
      {"/docs/missing", "app page"},
      {"/nothing/here.js", "app page"},
      {"/ASSETS/app.js", "app page"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(t.table, c.request), c.body) << c.request;

  Table without_index(std::vector<std::pair<std::string, std::string>>{{"/a.js", "x"}});
  // With no /index.html in the table there is nothing to fall back to, so a miss gives null.
  EXPECT_EQ(qm::app::resolve_embedded_request(without_index.table, "/missing"), nullptr);
}

TEST(EmbeddedFiles, CorruptStreamIsAnError) {
  EmbeddedFile bad{"/bad.js", "not brotli at all"};
  auto result = qm::app::decompress_embedded_file(bad);
  ASSERT_FALSE(result.has_value());
  // The error names the file's key so the broken entry can be found.
  EXPECT_EQ(result.error(), "corrupt embedded file /bad.js");
}

TEST(EmbeddedFiles, PercentDecodingAndMimeTypes) {
  // Only well-formed %XX pairs are decoded, including %2F into a slash; a trailing % or a bad pair
  // stays as written.
  EXPECT_EQ(qm::app::percent_decode("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(qm::app::percent_decode("/100%"), "/100%");
  EXPECT_EQ(qm::app::percent_decode("/%zz%4"), "/%zz%4");
  EXPECT_EQ(qm::app::mime_type_for_path("/index.html"), "text/html");
  // Extensions match in any case, and a dot in a folder name is not taken as an extension, so that
  // path gets the octet-stream default.
  EXPECT_EQ(qm::app::mime_type_for_path("/assets/x.JS"), "text/javascript");
  EXPECT_EQ(qm::app::mime_type_for_path("/a.json"), "application/json");
  EXPECT_EQ(qm::app::mime_type_for_path("/audio/tone.wav"), "audio/wav");
  EXPECT_EQ(qm::app::mime_type_for_path("/dir.v2/file"), "application/octet-stream");
}

// Builds the policy source form: SHA-256 of the bytes, Base64 from EVP_EncodeBlock without line
// breaks, wrapped in 'sha256-...'; 32 digest bytes give 44 characters, and n leaves out the NUL
// the call writes after them.
std::string csp_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// The build step: every file packed, script files and inline scripts hashed.
TEST(EmbedTool, PacksFilesAndHashesScripts) {
  // The process id keeps concurrent runs apart, and any folder left by an earlier run is cleared
  // first.
  fs::path dir = fs::temp_directory_path() / ("qm-embed-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "web/assets");
  fs::create_directories(dir / "docs/manual");
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  const std::string app_js = "console.log('app');\n";
  const std::string inline_a = "document.documentElement.classList.add('dark')";
  const std::string inline_b = "\n  window.__map = {\"a\":1};\n";
  write(dir / "web/index.html",
        "<!doctype html><html><head><script type=\"module\" src=\"/assets/app.js\"></script></head></html>");
  write(dir / "web/assets/app.js", app_js);
  write(dir / "docs/manual/index.html", "<html><head><script>" + inline_a + "</script><SCRIPT id=x>" + inline_b +
                                            "</SCRIPT><script src=\"/x.js\"></script></head></html>");
  fs::path out = dir / "generated.cpp";
  // Each argument after the output file is prefix=folder; the empty prefix puts web at the root,
  // and the missing folder checks that the tool still exits with 0, its message sent to /dev/null.
  std::string cmd = std::string(QM_EMBED_TOOL) + " " + out.string() + " =" + (dir / "web").string() + " /docs=" +
                    (dir / "docs").string() + " /missing=" + (dir / "nope").string() + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::stringstream ss;
  ss << std::ifstream(out).rdbuf();
  const std::string text = ss.str();
  for (const char* key : {"\"/index.html\"", "\"/assets/app.js\"", "\"/docs/manual/index.html\""}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  // The global list holds the script file's hash; the manual page lists its
  // two inline scripts (not the one with a src attribute); the app page none.
  EXPECT_NE(text.find(csp_hash(app_js)), std::string::npos);
  EXPECT_NE(text.find(csp_hash(inline_a)), std::string::npos);
  EXPECT_NE(text.find(csp_hash(inline_b)), std::string::npos);
  // Entries of the generated page table have the form {key, {page_..., count}}, so the count text
  // can be matched directly.
  EXPECT_NE(text.find("{\"/index.html\", {page_"), std::string::npos);
  EXPECT_NE(text.find(", 0}},"), std::string::npos);  // "/index.html" has no inline scripts
  EXPECT_NE(text.find(", 2}},"), std::string::npos);  // the manual page has two
  // 8 characters for the opening quote and sha256-, 44 of Base64, and the closing quote make 53.
  EXPECT_EQ(csp_hash(app_js).size(), 53u);
  fs::remove_all(dir);
}

// The window's icon and the page's favicon are one file: the product logo,
// linked from the page and packed with it.
TEST(WindowIcon, IsTheEmbeddedFavicon) {
  // The real web sources are read, so this fails if the page stops linking the favicon or the file
  // goes.
  const fs::path root = QM_SOURCE_ROOT;
  std::ifstream html(root / "web" / "index.html");
  std::stringstream page;
  page << html.rdbuf();
  EXPECT_NE(page.str().find("<link rel=\"icon\" type=\"image/png\" href=\"/favicon.png\" />"), std::string::npos);
  std::ifstream png(root / "web" / "public" / "favicon.png", std::ios::binary);
  std::stringstream logo;
  logo << png.rdbuf();
  ASSERT_FALSE(logo.str().empty());

  Table with_logo(std::vector<std::pair<std::string, std::string>>{{"/favicon.png", logo.str()}, {"/index.html", "<html>"}});
  // The real logo is packed into a test table and decoded to a 512 by 512 pixbuf with alpha; the
  // test owns the returned reference and drops it with g_object_unref.
  GdkPixbuf* icon = qm::shell::embedded_window_icon(with_logo.table);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 512);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 512);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  g_object_unref(icon);

  // No icon rather than a broken one; never the page that stands in for
  // missing files.
  Table without(std::vector<std::pair<std::string, std::string>>{{"/index.html", "<html>"}});
  EXPECT_EQ(qm::shell::embedded_window_icon(without.table), nullptr);
  // A favicon entry that does not decode as a picture also gives null.
  Table broken(std::vector<std::pair<std::string, std::string>>{{"/favicon.png", "not a picture"}, {"/index.html", "<html>"}});
  EXPECT_EQ(qm::shell::embedded_window_icon(broken.table), nullptr);
}

}  // namespace
