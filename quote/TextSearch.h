// SPDX-License-Identifier: MIT
#pragma once

// The text search and cut the scraper fills the record with. Every text is code page 932 bytes.

#include <string>
#include <string_view>

// 1-based byte position of the first occurrence of `marker` in `text` that does not start on the
// second byte of a double-byte character; 0 when there is none. Both are read up to their first
// zero byte.
int TextPos(std::string_view marker, std::string_view text);

// The bytes after the first occurrence of `start` up to the next `end` (or the end of `source`);
// empty when `start` is absent or empty.
std::string ExtractBetween(std::string_view source, std::string_view start, std::string_view end);
