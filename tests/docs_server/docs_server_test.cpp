// The manual server, in one process as the program runs it: the first start
// fixes the port and the root, so every case here shares one server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "docs_server/docs_server.hpp"

namespace fs = std::filesystem;
using qm::docs_server::manual_content_type;
using qm::docs_server::manual_server_port;
using qm::docs_server::open_user_manual;
using qm::docs_server::resolve_manual_file;

namespace {

fs::path make_temp_dir() {
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array, not a string
  // literal.
  char pattern[] = "/tmp/qm-docs-server-XXXXXX";
  return fs::path(::mkdtemp(pattern));
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// status stays 0 when the reply has no blank line or no status line, and the 200 and 404 checks
// then fail.
struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// One request over a raw socket, so the target reaches the server exactly as
// written (a client library would normalise "..", "//" and escapes).
Answer raw_request(std::uint16_t port, const std::string& method, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connection: close makes the server end the stream, so the receive loop stops at end of stream
  // without reading Content-Length.
  const std::string request = method + " " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buf[8192];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  Answer answer;
  // Head and body split at the first blank line; the status is the number on the first line.
  const auto split = reply.find("\r\n\r\n");
  if (split == std::string::npos) return answer;
  answer.head = reply.substr(0, split);
  answer.body = reply.substr(split + 4);
  std::smatch m;
  if (std::regex_search(answer.head, m, std::regex(R"(^HTTP/1\.1 (\d+))"))) answer.status = std::stoi(m[1]);
  return answer;
}

std::string content_type_of(const Answer& a) {
  std::smatch m;
  // The match needs a CRLF before the header, so the status line is never taken for it. The header
  // name must match case exactly.
  if (std::regex_search(a.head, m, std::regex(R"(\r\nContent-Type: ([^\r]*))"))) return m[1];
  return {};
}

class ManualServer : public ::testing::Test {
 protected:
  // One tree serves the whole suite, because the server keeps the root from its first start.
  // Beside the pages it holds a file outside docs, a docs2 folder whose name starts like docs, and
  // two symlinks from inside the manual that lead to them.
  static void SetUpTestSuite() {
    resources_ = new fs::path(make_temp_dir());
    const fs::path docs = *resources_ / "docs";
    write_file(docs / "index.html", "home");
    write_file(docs / "manual" / "index.html", "<h1>What is Quillmark?</h1>");
    write_file(docs / "manual" / "settings.html", "settings page");
    write_file(docs / "manual" / "A.MD", "# shouting");
    write_file(docs / "manual" / "LICENSE", "plain bytes");
    write_file(docs / "ai" / "Quillmark-AI-Manual.md", "# Quillmark AI Manual");
    write_file(docs / "manual" / "i ndex.html", "a name with a space");
    write_file(*resources_ / "secret.txt", "outside the manual");
    write_file(*resources_ / "docs2" / "index.html", "a sibling that shares the prefix");
    fs::create_symlink("../../secret.txt", docs / "manual" / "leak.html");
    fs::create_symlink("../../docs2", docs / "manual" / "sibling");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*resources_, ec);
  }
  static std::uint16_t port() {
    // open_user_manual is called first so the server is running before its port is read.
    auto url = open_user_manual(*resources_, std::nullopt);
    EXPECT_TRUE(url.has_value()) << url.error();
    return *manual_server_port();
  }
  static fs::path* resources_;
};
fs::path* ManualServer::resources_ = nullptr;

TEST_F(ManualServer, AddressUsesOnePortAndOneSlash) {
  // With no target given, the address points at docs/manual/index.html.
  auto first = open_user_manual(*resources_, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*first, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/docs/manual/index\.html)")))
      << *first;
  const std::string port = m[1];
  EXPECT_EQ(std::to_string(*manual_server_port()), port);

  // The run of leading slashes becomes a single slash in the address.
  auto second = open_user_manual(*resources_, std::string("///docs/ai/Quillmark-AI-Manual.md"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, "http://127.0.0.1:" + port + "/docs/ai/Quillmark-AI-Manual.md");
  // Not validated and not escaped here: the server decides what it names.
  EXPECT_EQ(*open_user_manual(*resources_, std::string("a b?c")), "http://127.0.0.1:" + port + "/a b?c");
}

TEST_F(ManualServer, ServesPagesForEveryMethodAndIgnoresTheQuery) {
  const auto p = port();
  struct Case {
    const char* target;
    const char* body;
  };
  // Folder targets fall back to index.html and names without an extension try .html. "/manual/"
  // reaches the same page as "/docs/manual/". Query and fragment are dropped, and doubled slashes
  // collapse.
  for (const Case& c : {Case{"/docs/manual/", "<h1>What is Quillmark?</h1>"},
                        Case{"/docs/manual", "<h1>What is Quillmark?</h1>"},
                        Case{"/manual/", "<h1>What is Quillmark?</h1>"},
                        Case{"/docs/manual/settings", "settings page"},
                        Case{"/docs/manual/settings?x=1", "settings page"},
                        Case{"/docs/manual/settings.html?x=1#frag", "settings page"},
                        Case{"/", "home"},
                        Case{"//docs//manual/index.html", "<h1>What is Quillmark?</h1>"}}) {
    // The method is not checked: POST gets the same page as GET.
    for (const char* method : {"GET", "POST"}) {
      SCOPED_TRACE(std::string(method) + " " + c.target);
      const Answer a = raw_request(p, method, c.target);
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.body, c.body);
      EXPECT_EQ(content_type_of(a), "text/html; charset=utf-8");
    }
  }
}

TEST_F(ManualServer, RefusesWhatIsMissingOrOutsideTheRoot) {
  const auto p = port();
  // Covers ".." climbing out, symlinks into secret.txt and docs2, escaped names that are not
  // decoded, a missing file, and a folder with no index.html. docs2 shares its first letters with
  // docs, so it must still be refused.
  for (const char* target : {"/docs/../../etc/passwd", "/docs/../secret.txt", "//etc/passwd",
                             "/docs/manual/leak.html", "/docs/manual/sibling/index.html",
                             "/docs/manual/sibling", "/docs/manual/%69ndex.html",
                             "/docs/manual/i%20ndex.html", "/docs/missing.html", "/docs/ai/"}) {
    SCOPED_TRACE(target);
    const Answer a = raw_request(p, "GET", target);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "Not found");
  }
}

TEST_F(ManualServer, ContentTypeFollowsTheExtension) {
  const auto p = port();
  const Answer md = raw_request(p, "GET", "/docs/manual/A.MD");
  EXPECT_EQ(md.status, 200);
  EXPECT_EQ(content_type_of(md), "text/markdown; charset=utf-8");
  const Answer bare = raw_request(p, "GET", "/docs/manual/LICENSE");
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(bare.body, "plain bytes");
  EXPECT_EQ(content_type_of(bare), "application/octet-stream");

  struct Case {
    const char* name;
    const char* type;
  };
  // Extensions match without regard to case, as x.HTM and x.Woff2 show. Only the last one counts,
  // so x.tar.gz is octet-stream. A name that only starts with a dot, or has a non-ASCII or empty
  // extension, also gets octet-stream.
  for (const Case& c : {Case{"x.HTM", "text/html; charset=utf-8"}, Case{"x.mjs", "text/javascript; charset=utf-8"},
                        Case{"x.map", "application/json; charset=utf-8"}, Case{"x.Woff2", "font/woff2"},
                        Case{"x.svg", "image/svg+xml; charset=utf-8"}, Case{"x.jpeg", "image/jpeg"},
                        Case{"x.tar.gz", "application/octet-stream"}, Case{".htaccess", "application/octet-stream"},
                        Case{"x.\xff", "application/octet-stream"}, Case{"x.", "application/octet-stream"}}) {
    EXPECT_EQ(manual_content_type(c.name), c.type) << c.name;
  }
}

TEST_F(ManualServer, ResolvesOnlyRegularFilesInsideTheRoot) {
  const fs::path docs = *resources_ / "docs";
  const fs::path canonical_docs = fs::canonical(docs);
  // An empty target resolves to the root's index.html, and results are canonical paths.
  EXPECT_EQ(resolve_manual_file(docs, ""), canonical_docs / "index.html");
  EXPECT_EQ(resolve_manual_file(docs, "docs"), std::nullopt);  // a bare "docs" is a name, not the prefix
  EXPECT_EQ(resolve_manual_file(docs, "/docs/manual/settings"), canonical_docs / "manual" / "settings.html");
  // The 19-byte string holds a NUL and is refused rather than cut short at it.
  EXPECT_EQ(resolve_manual_file(docs, std::string("manual/index.html\0x", 19)), std::nullopt);
  // A root that does not exist resolves to no file.
  EXPECT_EQ(resolve_manual_file(*resources_ / "nowhere", "index.html"), std::nullopt);
}

// Last: removes the manual folder, which the server keeps as its root.
TEST_F(ManualServer, ZzMissingManualIsReportedWhileThePortStillAnswers) {
  const auto p = port();
  const fs::path docs = *resources_ / "docs";
  const fs::path moved = *resources_ / "docs-away";
  // With docs moved away, open_user_manual fails and names the path it checked. The running server
  // still answers, with 404, and serves pages again once the folder is back.
  fs::rename(docs, moved);
  auto url = open_user_manual(*resources_, std::nullopt);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), "Bundled user manual not found at " + docs.string());
  const Answer a = raw_request(p, "GET", "/docs/manual/index.html");
  EXPECT_EQ(a.status, 404);
  fs::rename(moved, docs);
  EXPECT_EQ(raw_request(p, "GET", "/docs/manual/index.html").status, 200);
}

}  // namespace
