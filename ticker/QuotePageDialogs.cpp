// SPDX-License-Identifier: MIT
#include "ticker/QuotePageDialogs.h"

#include <QDate>
#include <string>

#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"

void QuotePageDialogs::ShowMessage(std::string_view text) {
  if (told_ == code_) return;
  told_ = code_;
  ShowMessageBox(Application->Title, std::to_string(code_) + " " + std::string(text));
}

CivilDate QuotePageDialogs::Today() {
  const QDate today = QDate::currentDate();
  return {today.year(), today.month(), today.day()};
}
