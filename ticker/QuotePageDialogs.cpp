// SPDX-License-Identifier: MIT
#include "ticker/QuotePageDialogs.h"

#include <QDate>

#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"

// Answers the scraper from live state: the title is read at each message, the date at each call.
void QuotePageDialogs::ShowMessage(std::string_view text) {
  ShowMessageBox(Application->Title, text);
}

CivilDate QuotePageDialogs::Today() {
  const QDate today = QDate::currentDate();
  return {today.year(), today.month(), today.day()};
}
