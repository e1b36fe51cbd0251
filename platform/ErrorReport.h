// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// The text of the error report for a failure's message (code page 932): the message with a full
// stop appended when its last character sorts after ".".
//
// The last character is the last whole code page 932 character, found by walking from the start
// (a trail byte can look like a lead byte). Characters are ordered by their bytes, lead byte
// first, as unsigned values, which is also their order in Unicode for every character that
// matters here: a double-byte character (lead byte 0x81 or above) always sorts after ".", so
// "...ません" and "...。" get the stop; a message ending in ".", " ", "-" or "!" does not. An empty
// message stays empty.
std::string ErrorReportText(std::string_view message);
