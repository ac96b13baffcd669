/*
 * Turns bytes from OpenSSL's RAND_bytes into lower-case hex, and aborts instead of returning
 * anything when the generator fails.
 */
#include "core/random_hex.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qm {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    std::fputs("quillmark: no secure random source\n", stderr);
    std::abort();
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // High nibble first: byte 0xa5 becomes "a5", two characters per byte.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace qm
