// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct UConverter UConverter;

// EUC-JP to code page 932 by table, for bodies made of nothing but ASCII and complete, mapped
// two-byte codes: what ToCp932(source, bytes) returns, at a tenth of the cost. The table holds
// ICU's own answer for every such code, so the two never differ. Nothing when `source` is no
// EUC-JP converter or the body has a byte the table leaves to ICU (three-byte codes, unmapped
// or broken sequences).
std::optional<std::string> EucJpToCp932(const UConverter& source, std::string_view bytes);
