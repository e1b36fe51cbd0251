// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// Decodes an HTTP response body as a browser would and returns it in code page 932.
//
// The character set is, in this order: the charset parameter of `content_type` (the raw
// Content-Type header); a byte-order mark; a <meta charset> or <meta http-equiv="Content-Type">
// in the first 1024 bytes; UTF-8. A name that is not a known character set counts as no
// declaration, as in browsers, and the next source is asked. Shift_JIS and its aliases pass
// through byte-exact; anything else is converted as Windows converts (best fit, "?" for what code
// page 932 lacks). Bytes invalid in the declared set become "?" as well.
std::string BodyToCp932(std::string_view body, std::string_view content_type);

// The charset parameter of a Content-Type value, quotes stripped; empty when there is none.
std::string CharsetParameter(std::string_view content_type);
