// SPDX-License-Identifier: MIT
#include "service/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace svc {

std::string ErrorText(int error) { return std::strerror(error); }

// Bytes are gathered until the file ends or one byte more than `most` has arrived; that extra byte
// alone shows that the file is too large. An empty file gives an empty string.
std::string ReadSmall(const std::string& path, size_t most, bool nofollow,
                      const std::function<void(const struct stat&)>& check) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0);
  int fd = open(path.c_str(), flags);
  if (fd < 0) throw Refused(ErrorText(errno));
  // Closes the descriptor however the function is left, also when `check` or a failed read throws.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info = {};
  if (fstat(fd, &info) != 0) throw Refused(ErrorText(errno));
  if (!S_ISREG(info.st_mode)) throw Refused("not a regular file");
  // The caller's own test sees the state of the opened descriptor, so it judges the very file that
  // is read below, even if the path has been replaced since.
  if (check) check(info);
  std::string data;
  char buffer[65536];
  while (data.size() <= most) {
    // The loop condition keeps the size asked for at one or more, so a result of 0 means the end
    // of the file.
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, most + 1 - data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Refused(ErrorText(errno));
    }
    if (n == 0) break;
    data.append(buffer, size_t(n));
  }
  if (data.size() > most) throw Refused("larger than " + std::to_string(most / 1024) + " KiB");
  return data;
}

// U+3042 takes the three-byte branch and becomes E3 81 82: the top 4 bits, then twice 6 bits.
void AppendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

// A lead byte's sequence length, as the texts given here are valid UTF-8.
static size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Whole sequences are stepped over, so the cut never splits a character; a count of zero or less
// gives an empty string.
std::string FirstChars(std::string_view text, int count) {
  size_t at = 0;
  for (int n = 0; at < text.size() && n < count; ++n)
    at += Utf8Length(static_cast<unsigned char>(text[at]));
  return std::string(text.substr(0, std::min(at, text.size())));
}

// Width is judged by sequence length alone: three or four bytes count as two columns, fewer as
// one.
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8Length(static_cast<unsigned char>(text[i]));
    columns += n >= 3 ? 2 : 1;
    i += n;
  }
  return columns;
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t u = n == 1 ? c : n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      u = (u << 6) | (d & 0x3Fu);
    }
    // Refuses overlong forms (C0 80 would decode to 0), values beyond U+10FFFF, and surrogates (ED
    // A0 80 is U+D800).
    if ((n == 2 && u < 0x80) || (n == 3 && u < 0x800) ||
        (n == 4 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u < 0xE000))
      return false;
    i += n;
  }
  return true;
}

}  // namespace svc
