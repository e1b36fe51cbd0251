// SPDX-License-Identifier: MIT
#pragma once

// The tray ticker's main form: never shown, it owns the icon's menu, the refresh timer, the
// stock code and the ticker line, and runs the refresh cycle once a tick.

#include <memory>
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

  // Handlers bound by the form resource.
  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void ExitItemClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void CodeItemClick(TObject* Sender);

  void SetTrayIcon(TrayIconAction action);
  void WMTrayIcon(TMessage& message);
  void BuildTickerText();

  void Dispatch(TMessage& message) override;
  ~TForm1() override;
  explicit TForm1(TApplication* Owner);
};

extern TForm1* Form1;
