// SPDX-License-Identifier: MIT
#include "ticker/QuotePageDialogs.h"

#include <QDate>
#include <string>

#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "text/Literals.h"

std::string NotFoundText(int code) {
  std::string text(cp932::kNotFoundFor);
  return text.replace(text.find("%s"), 2, std::to_string(code));
}

// The page's own not-found text says no code; the box says which.
void QuotePageDialogs::ShowMessage(std::string_view) {
  if (told_ == code_) return;
  told_ = code_;
  ShowMessageBox(Application->Title, NotFoundText(code_));
}

CivilDate QuotePageDialogs::Today() {
  const QDate today = QDate::currentDate();
  return {today.year(), today.month(), today.day()};
}
