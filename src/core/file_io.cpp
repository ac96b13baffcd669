/*
 * Reads whole descriptors or files into strings and writes whole buffers out, looping over partial
 * transfers and retrying calls a signal interrupted; failures carry the errno text from
 * last_os_error.
 */
#include "core/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.hpp"

namespace qm::file_io {

Result<std::string> read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    // A zero-byte read means end of input, so an empty descriptor gives an empty string.
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<std::string> read_file(const std::filesystem::path& path) {
  if (has_nul(path.native())) return fail(os_error_text(EINVAL));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  auto bytes = read_all(fd);
  ::close(fd);
  return bytes;
}

Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    // A short write leaves the rest for the next pass, with the pointer and count moved on by what
    // was taken.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return ok();
}

}  // namespace qm::file_io
