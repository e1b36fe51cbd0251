// SPDX-License-Identifier: MIT
#pragma once

// Reading the small files the service is given (its configuration, an API key) without letting
// the path decide how long or how much: opened without blocking, so that a FIFO or a device
// cannot hold the start up, taken only when it is a regular file, and read only up to a bound.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace svc {

// Why the file is not read, in words for the user (never its content).
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadSmall(const std::string& path, size_t most, bool nofollow = false,
                      const std::function<void(const struct stat&)>& check = {});

bool ValidUtf8(std::string_view text);
// `code_point` (at most U+10FFFF) in UTF-8 at the end of `out`.
void AppendUtf8(std::string& out, uint32_t code_point);
// The first `count` characters of UTF-8 `text`.
std::string FirstChars(std::string_view text, int count);
// Columns UTF-8 `text` takes on a terminal: two for each wide (Japanese) character.
size_t Columns(std::string_view text);

// strerror's words, as Python's OSError.strerror gives them.
std::string ErrorText(int error);

}  // namespace svc
