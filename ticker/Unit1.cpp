// SPDX-License-Identifier: MIT
#include "ticker/Unit1.h"

#include "platform/StrToInt.h"
#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "quote/Fetch.h"
#include "quote/FetchSettings.h"
#include "quote/QuoteRecord.h"
#include "quote/TickerLine.h"
#include "quote/Yahoo.h"
#include "text/Literals.h"
#include "ticker/CodeEntry.h"
#include "ticker/QuotePageDialogs.h"
#include "ticker/TrayTip.h"

TForm1* Form1 = nullptr;

namespace {

constexpr unsigned kIconId = 100;
constexpr const char* kFirstTip = "app";

}  // namespace

TForm1::TForm1(TApplication* Owner) : TForm(Owner) {
  // The form resource: the components, their captions and the handler bindings.
  PopupMenu1 = std::make_unique<TPopupMenu>();
  CodeItem = PopupMenu1->Add(cp932::kCodeItemCaption);
  N1 = PopupMenu1->Add("-");
  ExitItem = PopupMenu1->Add(cp932::kExitItemCaption);
  Timer1 = std::make_unique<TTimer>();
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
  OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
  CodeItem->OnClick = [this](TObject* Sender) { CodeItemClick(Sender); };
  ExitItem->OnClick = [this](TObject* Sender) { ExitItemClick(Sender); };
  // Armed from here on; its ticks wait for the event loop.
  Timer1->SetOnTimer([this](TObject* Sender) { Timer1Timer(Sender); });

  TickerText.clear();
  StockCode.clear();
}

TForm1::~TForm1() {
  ReleaseNotifyIcon();
  StockCode.clear();
  TickerText.clear();
}

void TForm1::FormCreate(TObject*) {
  StockCode = kFirstStockCode;
  // The form has no window here, so there is nothing to keep hidden and no task-bar button.
  SetTrayIcon(tiAdd);
}

void TForm1::FormClose(TObject*, TCloseAction&) { SetTrayIcon(tiDelete); }

void TForm1::ExitItemClick(TObject*) { Close(); }

void TForm1::Timer1Timer(TObject*) {
  QuotePageDialogs ui;
  const int code = StrToInt(StockCode);
  const std::string page = FetchQuotePage(code);
  ParseQuotePage(page, ui, QuoteValues);
  BuildTickerText();
  SetTrayIcon(tiModify);
}

void TForm1::CodeItemClick(TObject*) {
  // A code that is no number is refused in the box itself, so it never becomes the code in force.
  std::string code =
      InputBox(cp932::kCodeDialogCaption, cp932::kCodeDialogPrompt, StockCode, CheckStockCode);
  if (!code.empty()) StockCode = std::move(code);
}

void TForm1::BuildTickerText() { TickerText = ComposeTickerText(QuoteValues, TickerText); }

void TForm1::SetTrayIcon(TrayIconAction action) {
  NotificationIcon& icon = NotifyIcon();
  switch (action) {
    case tiDelete:
      icon.Delete();
      break;
    case tiAdd:
      icon.Add(
          Application->Icon(), kFirstTip, kIconId, WM_TRAYICON,
          [this](TMessage& message) { Dispatch(message); }, PopupMenu1.get());
      break;
    case tiModify:
      icon.Modify(TrayTip(TickerText));
      // Still at work here: what may run inside it is in docs/ARCHITECTURE.md.
      Application->ProcessMessages();
      break;
    default:
      break;
  }
}

void TForm1::WMTrayIcon(TMessage& message) {
  if (message.LParam != WM_RBUTTONDOWN) return;
  const TPoint at = GetCursorPos();
  // A hidden form cannot be brought to the foreground here; the menu takes the focus itself.
  PopupMenu1->Popup(at.x, at.y);
}

void TForm1::Dispatch(TMessage& message) {
  if (message.Msg == WM_TRAYICON)
    WMTrayIcon(message);
  else
    TForm::Dispatch(message);
}
