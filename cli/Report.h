// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "cli/Options.h"
#include "quote/Yahoo.h"

// The output of one cycle in the chosen format, UTF-8, ending with a newline.
std::string FormatReport(OutputFormat format, const QuoteRecord& record,
                         const std::string& ticker_text);
