// Build step: packs folders of built web files into a C++ source that
// defines qm::app::embedded_asset_table(). Every file becomes one brotli
// stream; every ".js" file and every inline <script> of every HTML page gets
// its "'sha256-<base64>'" hash for the page's content security policy.
//
//   qm-embed OUTPUT.cpp PREFIX=DIR [PREFIX=DIR ...]
//
// PREFIX is the URL path the folder is served under ("" for the root,
// "/docs" for the manual site).
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
  return ss.str();
}

std::string compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string csp_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The text of every <script> element without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = low.substr(pos, tag_end - pos);
    std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t at = tag.find("src"); at != std::string::npos; at = tag.find("src", at + 3)) {
      char before = at ? tag[at - 1] : ' ';
      std::size_t after = at + 3;
      while (after < tag.size() && std::isspace(static_cast<unsigned char>(tag[after]))) ++after;
      if (std::isspace(static_cast<unsigned char>(before)) && after < tag.size() && tag[after] == '=') {
        has_src = true;
      }
    }
    if (!has_src) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 8;
  }
  return scripts;
}

std::string cxx_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

struct Entry {
  std::string brotli;
  std::vector<std::string> page_hashes;
  bool is_page = false;
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2) {
    std::cerr << "usage: qm-embed OUTPUT.cpp PREFIX=DIR...\n";
    return 2;
  }
  std::map<std::string, Entry> files;  // sorted by key
  std::vector<std::string> script_hashes;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t eq = arg.find('=');
    if (eq == std::string::npos) throw std::runtime_error("expected PREFIX=DIR: " + arg);
    std::string prefix = arg.substr(0, eq);
    fs::path dir = arg.substr(eq + 1);
    if (!fs::is_directory(dir)) {
      std::cerr << "qm-embed: warning: " << dir << " is missing; nothing embedded for it\n";
      continue;
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
      std::string key = prefix + "/" + fs::relative(p, dir).generic_string();
      std::string data = read_file(p);
      Entry entry;
      entry.brotli = compress(data);
      std::string ext = lower(p.extension().string());
      if (ext == ".js" || ext == ".mjs") script_hashes.push_back(csp_hash(data));
      if (ext == ".html") {
        entry.is_page = true;
        for (const std::string& s : inline_scripts(data)) entry.page_hashes.push_back(csp_hash(s));
      }
      files[key] = std::move(entry);
    }
  }

  std::ostringstream out;
  out << "// Generated by tools/embed. Do not edit.\n#include \"app/embedded_files.hpp\"\n\n"
         "namespace {\n\n";
  std::size_t n = 0;
  for (const auto& [key, entry] : files) {
    out << "alignas(16) const unsigned char file_" << n << "[] = {";
    for (std::size_t i = 0; i < entry.brotli.size(); ++i) {
      if (i % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(entry.brotli[i])) << ',';
    }
    out << "};\n";
    if (entry.is_page) {
      out << "const std::string_view page_" << n << "[] = {";
      for (const std::string& h : entry.page_hashes) out << cxx_string(h) << ", ";
      out << "\"\"};\n";
    }
    ++n;
  }
  out << "\nconst qm::app::EmbeddedFile files[] = {\n";
  n = 0;
  for (const auto& [key, entry] : files) {
    out << "  {" << cxx_string(key) << ", {reinterpret_cast<const char*>(file_" << n << "), "
        << entry.brotli.size() << "}},\n";
    ++n;
  }
  out << "  {\"\", {}}};\n\nconst std::string_view script_hashes[] = {\n";
  for (const std::string& h : script_hashes) out << "  " << cxx_string(h) << ",\n";
  out << "  \"\"};\n\nconst qm::app::PageScriptHashes pages[] = {\n";
  n = 0;
  std::size_t page_count = 0;
  for (const auto& [key, entry] : files) {
    if (entry.is_page) {
      out << "  {" << cxx_string(key) << ", {page_" << n << ", " << entry.page_hashes.size()
          << "}},\n";
      ++page_count;
    }
    ++n;
  }
  out << "  {\"\", {}}};\n\n}  // namespace\n\n"
         "const qm::app::EmbeddedAssetTable& qm::app::embedded_asset_table() {\n"
         "  static const EmbeddedAssetTable table{\n"
         "      {files, "
      << files.size() << "}, {script_hashes, " << script_hashes.size() << "}, {pages, "
      << page_count << "}};\n  return table;\n}\n";

  // Rewrite only when changed, so an unchanged front end does not relink.
  std::string text = out.str();
  fs::path target = argv[1];
  if (!fs::exists(target) || read_file(target) != text) {
    fs::path tmp = target;
    tmp += ".tmp";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, target);
  }
  return 0;
} catch (const std::exception& e) {
  std::cerr << "qm-embed: " << e.what() << "\n";
  return 1;
}
