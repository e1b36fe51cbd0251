// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "quote/QuoteRecord.h"

// The one-line summary shown as the tray tooltip and printed by kabuquote:
// arrow, price, "(" change ") ", update time. While the record holds no price the previous line
// stands, so the returned text is `previous` then.
std::string ComposeTickerText(const QuoteRecord& record, std::string previous);
