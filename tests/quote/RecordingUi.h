// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "quote/Yahoo.h"

// Records the scraper's messages and answers a fixed date.
class RecordingUi : public QuotePageUi {
 public:
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  CivilDate Today() override { return today; }

  CivilDate today{2008, 6, 4};
  std::vector<std::string> messages;
};
