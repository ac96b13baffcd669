// The page's two schemes: quillmark://localhost serves the embedded front
// end, asset://localhost/<encoded path> the local files in scope for
// <img>, <audio> and <video>.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/app_config.hpp"
#include "app/embedded_files.hpp"
#include "shell/byte_range.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

// Finishes a request with an in-memory body. The string is moved to the heap and tied to the
// stream through object data, so the bytes the stream points at live as long as the stream does.
// The no-op destroy function given to the memory stream means the stream itself never frees them.
// When headers are passed, their Content-Type is replaced with the same type, so the HTTP headers
// agree with the response's content type.
void finish_with_bytes(WebKitURISchemeRequest* request, std::string body, std::string_view mime,
                       int status, SoupMessageHeaders* headers) {
  auto* copy = new std::string(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      copy->data(), static_cast<gssize>(copy->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "qm-body", copy,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
  std::string mime_text(mime);
  webkit_uri_scheme_response_set_content_type(response, mime_text.c_str());
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (headers) {
    soup_message_headers_replace(headers, "Content-Type", mime_text.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Fails the request with a GIO error of the given code; the callers here pass NOT_FOUND,
// PERMISSION_DENIED or FAILED with a readable message.
void finish_with_error(WebKitURISchemeRequest* request, int code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the embedded front end, answering only the host "localhost". A URI that fails to parse
// gives an empty host and path, so it ends as "unknown host". The file found for the path is
// decompressed and sent with status 200, no-cache, and CORS limited to the app origin. HTML also
// gets a Content-Security-Policy built from the table's script hashes and the hashes of that page.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const app::EmbeddedAssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // G_URI_FLAGS_ENCODED keeps the path as it was requested, still percent-encoded;
  // resolve_embedded_request gets it in that form.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (host != "localhost") return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");

  const app::EmbeddedFile* file = app::resolve_embedded_request(table, path);
  if (file == nullptr) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  auto body = app::decompress_embedded_file(*file);
  if (!body) return finish_with_error(request, G_IO_ERROR_FAILED, body.error());

  std::string_view mime = app::mime_type_for_path(file->path);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (mime == "text/html") {
    std::string csp = app::content_security_policy(table.script_hashes,
                                                   app::page_script_hashes(table, file->path));
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // Text types get an explicit charset, so "text/css" becomes "text/css; charset=utf-8"; others
  // such as "image/png" are sent as they are.
  std::string content_type = std::string(mime) + (mime.starts_with("text/") ? "; charset=utf-8" : "");
  finish_with_bytes(request, std::move(*body), content_type, 200, headers);
}

// Local files for <img>/<audio>/<video>: asset://localhost/<encoded path>.
void on_asset_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  std::string encoded = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  // The URI path's leading slash is dropped and the rest decoded, so "/%2Fhome%2Fa.png" becomes
  // "/home/a.png". A decoded path without its own leading slash gets one: "/home%2Fa.png" decodes
  // to "home/a.png" and becomes "/home/a.png", and an empty path becomes "/".
  if (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
  std::string path = app::percent_decode(encoded);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  // The scope folders are read on the first asset request and kept for the life of the process.
  static const app::ScopeFolders folders = desktop_folders().scope();
  // Only paths matched by the asset scope patterns within these folders are opened; any other path
  // is refused before the file is touched.
  if (!app::path_in_scope(path, app::asset_scope_patterns(), folders)) {
    return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "asset protocol not configured to allow the path: " + path);
  }
  // The type is checked with fstat on the same descriptor that is later read, so the file checked
  // is the file served. Directories and other non-regular files are answered as not found.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found: " + path);
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Our own table first (the media player knows "audio/wav", not every
  // alias the desktop's database gives), then the desktop's guess.
  std::string mime(app::mime_type_for_path(path));
  // The desktop's guess is made from the file name alone (no data is passed), so it needs no read.
  if (mime == "application/octet-stream") {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    gchar* mime_c = g_content_type_get_mime_type(type);
    if (mime_c) mime = mime_c;
    g_free(mime_c);
    g_free(type);
  }

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);

  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = req_headers ? soup_message_headers_get_one(req_headers, "Range") : nullptr;
  if (range_header != nullptr) {
    auto range = parse_byte_range(range_header, size);
    if (!range) {
      ::close(fd);
      std::string cr = "bytes */" + std::to_string(size);
      soup_message_headers_append(headers, "Content-Range", cr.c_str());
      return finish_with_bytes(request, {}, mime, 416, headers);
    }
    // Serve at most 8 MiB per answer; the player asks again for the rest.
    constexpr std::uint64_t kChunk = 8ull << 20;
    std::uint64_t start = range->first;
    // Example: a request for bytes 0-104857599 of a 100 MiB file is cut to 0-8388607. The end
    // never goes past what the range asked for.
    std::uint64_t end = std::min(range->second, start + kChunk - 1);
    std::string body(end - start + 1, '\0');
    ssize_t got = ::pread(fd, body.data(), body.size(), static_cast<off_t>(start));
    ::close(fd);
    if (got < 0) return finish_with_error(request, G_IO_ERROR_FAILED, "read failed: " + path);
    // A short read shrinks the body, and the reported end follows it: 1000 bytes read from start
    // 500 give "bytes 500-1499/<size>". An empty read reports the end as the start.
    body.resize(static_cast<std::size_t>(got));
    end = start + body.size() - (body.empty() ? 0 : 1);
    std::string cr = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size);
    soup_message_headers_append(headers, "Content-Range", cr.c_str());
    return finish_with_bytes(request, std::move(body), mime, 206, headers);
  }
  // The whole file, streamed.
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// Registers both scheme handlers on the context. The app handler gets the asset table as user
// data, so the table must outlive the context. Both schemes are then marked secure and
// CORS-enabled for the page's requests.
void register_uri_schemes(WebKitWebContext* context, const app::EmbeddedAssetTable* assets) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_scheme, const_cast<app::EmbeddedAssetTable*>(assets),
                                         nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace qm::shell
