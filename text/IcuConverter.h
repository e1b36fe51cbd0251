// SPDX-License-Identifier: MIT
#pragma once

// The few ICU converter chores that every conversion of the quote source shares.

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace icu_converter {

struct Closer {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, Closer>;

inline void Check(UErrorCode err, const char* what) {
  if (U_FAILURE(err))
    throw std::runtime_error(std::string("ICU: ") + what + ": " + u_errorName(err));
}

inline Converter Open(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  Converter conv(ucnv_open(name, &err));
  Check(err, name);
  return conv;
}

// Bad or unmapped bytes become U+FFFD (ICU writes U+001A for some of them by default, which no
// reader takes for a replacement). With a context, the bool it points to is set when that happens.
inline void ReplaceBadBytes(const void* noted, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  if (noted) *static_cast<bool*>(const_cast<void*>(noted)) = true;
  *err = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

inline void ReplaceBadBytesWithFffd(UConverter& conv, bool* noted = nullptr) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(&conv, ReplaceBadBytes, noted, nullptr, nullptr, &err);
  Check(err, "replacement character");
}

}  // namespace icu_converter
