// SPDX-License-Identifier: MIT
#pragma once

#include "quote/Yahoo.h"

#include <optional>
#include <string>

// The not-found words naming `code`, as the box and the tip show them.
std::string NotFoundText(int code);

// What the scraper asks of the tray: its message box, captioned with the program's title, and
// the local date. The box names the code and opens once for it: `told` keeps the code it was
// shown for (set before the box opens, so the ticks inside it open none).
class QuotePageDialogs : public QuotePageUi {
 public:
  QuotePageDialogs(int code, std::optional<int>& told) : code_(code), told_(told) {}
  void ShowMessage(std::string_view text) override;
  CivilDate Today() override;

 private:
  int code_;
  std::optional<int>& told_;
};
