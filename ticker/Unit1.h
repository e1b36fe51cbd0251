// SPDX-License-Identifier: MIT
#pragma once

// The tray ticker's main form: never shown, it owns the icon's menu, the refresh timer, the
// stock code and the ticker line, and runs the refresh cycle once a tick.

#include <memory>
#include <optional>
#include <string>

#include "platform/qt/Forms.h"
#include "platform/qt/Menus.h"
#include "platform/qt/Timer.h"

enum TrayIconAction : int { tiDelete = 0, tiAdd = 1, tiModify = 2 };

// The icon's callback message.
inline constexpr unsigned WM_TRAYICON = 1024 + 1;

class TForm1 : public TForm {
 public:
  std::unique_ptr<TPopupMenu> PopupMenu1;
  TMenuItem* ExitItem = nullptr;
  TMenuItem* N1 = nullptr;
  std::unique_ptr<TTimer> Timer1;
  TMenuItem* CodeItem = nullptr;
  std::string TickerText;
  std::string StockCode;
  // What the icon tells when there is no line of the code in force, or more than the line: a
  // tip in place of TickerText (empty: the line shows), and a detail beside it (why there is no
  // quote, or the service's notice beside one). The rules are in docs/ARCHITECTURE.md.
  std::string NoQuoteTip;
  std::string TipDetail;
  std::optional<int> LineCode;      // whose line TickerText is
  std::optional<int> NotFoundTold;  // the code whose not-found box has been shown
  bool FailureTold = false;         // the failing fetches going on have had their box

  // Handlers bound by the form resource.
  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void ExitItemClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void CodeItemClick(TObject* Sender);

  void SetTrayIcon(TrayIconAction action);
  void ShowNoQuote(int code, std::string_view tip, std::string_view why);
  // The tip and its detail to the icon, as they stand.
  void ShowTip();
  void WMTrayIcon(TMessage& message);
  void BuildTickerText();

  void Dispatch(TMessage& message) override;
  ~TForm1() override;
  explicit TForm1(TApplication* Owner);
};

extern TForm1* Form1;
