// SPDX-License-Identifier: MIT
#pragma once

// Quote pages in code page 932, built from the markers the scraper looks for.

#include <string>

#include "text/Literals.h"

inline std::string QuotePage(const std::string& time, const std::string& price,
                             const std::string& change) {
  using namespace cp932;
  return "<html><body><table><tr><td class=stoksPrice nowrap>" + std::string(kPriceCell) + time +
         " <b>" + price + "</b></td>\n<td nowrap>" + std::string(kChangeCell) +
         "><font color=#009900>" + change + "</font></td></tr></table></body></html>\n";
}

inline std::string NikkeiPage() { return QuotePage("15:00", "13,500.25", "+116.48 (+0.87%)"); }

inline std::string NotFoundPage() {
  return "<html><body><p>" + std::string(cp932::kNotFound) + "</p></body></html>\n";
}
