// SPDX-License-Identifier: MIT
#pragma once

#include "quote/Yahoo.h"

// What the scraper asks of the tray: its message box, captioned with the program's title, and
// the local date.
class QuotePageDialogs : public QuotePageUi {
 public:
  void ShowMessage(std::string_view text) override;
  CivilDate Today() override;
};
