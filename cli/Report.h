// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "cli/Options.h"
#include "quote/QuoteRecord.h"

// The output of one cycle in the chosen format, UTF-8, ending with a newline. The line and the
// fields carry no control character of the page (each becomes U+FFFD), so a page cannot add a
// line or reach the terminal; JSON escapes them. `notice` (code page 932, empty for none) is
// the quote service's line beside the quote: JSON carries it, and its tooltip ends with it.
std::string FormatReport(OutputFormat format, const QuoteRecord& record,
                         const std::string& ticker_text, const std::string& notice = {});
