// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

// EUC-JP to code page 932 by table, for bodies made of nothing but ASCII and complete, mapped
// two-byte codes: what ToCp932 with ICU's EUC-JP converter returns, with no converter to open, in
// 24 us for the 60 KiB quote page where ICU takes 124 us (fetch_bench DecodeBody). The table, made
// at build time, holds ICU's own answer for every such code, so the two never differ. Nothing when
// the body has a byte the table leaves to ICU (three-byte codes, unmapped or broken sequences).
std::optional<std::string> EucJpToCp932(std::string_view bytes);

// Whether `icu_name` (ucnv_getName) is the converter the table was made from.
bool IsEucJpTableConverter(std::string_view icu_name);

// Whether a lower-case charset label is one that ICU opens as that converter.
bool IsEucJpLabel(std::string_view label);
