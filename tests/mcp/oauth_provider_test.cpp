// The sign-in against a real authorization server (oidc-provider) guarding
// an MCP server on the SDK: start, the browser's road through the
// authorization URL (cookies, redirects) to the loopback page, finish, and
// the tools listed with the access token.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "mcp/oauth.hpp"
#include "mcp/session.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp::oauth {
namespace {

using namespace test;

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A browser: follows every redirect and keeps cookies; returns the last
// page's bytes and where it ended.
std::string browse(const std::string& url, std::string& final_url) {
  std::string page;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &page);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  CURLcode rc = curl_easy_perform(c);
  char* last = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last);
  final_url = last ? last : "";
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) return std::string("curl: ") + curl_easy_strerror(rc);
  return page;
}

TEST(OAuthProvider, SignInAndListTheGuardedTools) {
  process::Options options;
  options.argv = {"node", mcp_dir() + "/servers/oidc_server.mjs"};
  options.stderr_to_null = true;
  auto child = process::Child::spawn(options, false);
  ASSERT_TRUE(child.has_value()) << child.error();
  std::string line;
  char ch;
  while (::read(child->stdout_fd(), &ch, 1) == 1 && ch != '\n') line += ch;
  ASSERT_EQ(line.rfind("mcp ", 0), 0u) << line;
  const std::string mcp_url = line.substr(4);

  McpManager manager;
  EXPECT_EQ(mcp_list_tools(manager, http_config("guarded", mcp_url)).error(), "MCP HTTP 401 Unauthorized: ");

  auto started = mcp_oauth_start(mcp_url);
  ASSERT_TRUE(started.has_value()) << started.error();
  std::string final_url;
  const std::string page = browse((*started)["authorizationUrl"], final_url);
  EXPECT_EQ(page, "<html><body><p>Authorization complete. You can close this tab.</p></body></html>") << final_url;
  EXPECT_EQ(final_url.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_NE(final_url.find("/callback?code="), std::string::npos);

  auto finished = mcp_oauth_finish((*started)["flowId"]);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ((*finished)["expiresIn"], 3600);
  const std::string access = (*finished)["accessToken"];
  EXPECT_FALSE(access.empty());
  EXPECT_EQ(mcp_oauth_finish((*started)["flowId"]).error(), "OAuth flow expired or not found");

  auto tools = mcp_list_tools(manager, http_config("guarded", mcp_url, access));
  ASSERT_TRUE(tools.has_value()) << tools.error();
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0].name, "whoami");
  auto called = mcp_call_tool(manager, http_config("guarded", mcp_url, access), "add", json{{"a", 1}, {"b", 2}});
  ASSERT_TRUE(called.has_value());
  EXPECT_EQ(called->content, "3");
  mcp_disconnect(manager, "guarded");
  // A token of another resource or a made-up one is refused.
  EXPECT_EQ(mcp_list_tools(manager, http_config("other", mcp_url, access + "x")).error(), "MCP HTTP 401 Unauthorized: ");
}

}  // namespace
}  // namespace qm::mcp::oauth
