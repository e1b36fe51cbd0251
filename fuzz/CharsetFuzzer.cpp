// SPDX-License-Identifier: MIT
// Fuzzes the decoding of a response body (header charset, byte-order mark, <meta> prescan) to
// code page 932. Input: one byte giving the Content-Type's length, the Content-Type, then the
// body. Short inputs just give shorter pieces.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quote/Charset.h"
#include "text/Cp932.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t type_size = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  const std::string_view rest = input.substr(input.empty() ? 0 : 1);
  const std::string_view content_type = rest.substr(0, type_size);
  const std::string_view body = rest.substr(content_type.size());

  const std::string page = BodyToCp932(body, content_type);
  const std::string charset = Lower(CharsetParameter(content_type));
  if (charset == "shift_jis" || charset == "cp932" || charset == "windows-31j")
    Check(page == body, "a Shift_JIS body passes through byte-exact");
  if (charset == "utf-8") {
    // Whatever the bytes, the result is code page 932 that decodes without a bad byte.
    Check(Cp932ToUtf16(page).find(u'\uFFFD') == std::u16string::npos,
          "a converted body is valid code page 932");
    Check(body.empty() == page.empty(), "a converted body is empty only when the body is");
  }
  return 0;
}
