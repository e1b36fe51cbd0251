// SPDX-License-Identifier: MIT
#include "ticker/Unit1.h"

#include <utility>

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
  const int code = StrToInt(StockCode);
  std::string page;
  std::string notice;
  try {
    page = FetchQuotePage(code, &notice);
  } catch (const QuoteUnavailable& why) {
    // The service answers, with why it has no quote: the tip tells it, and no box; the line
    // comes back by itself with the next good answer.
    FailureTold = false;
    const bool waiting = why.WhyNot() == QuoteUnavailable::Reason::NotYetAnswered;
    ShowNoQuote(code, waiting ? cp932::kWaitingForQuote : cp932::kNoQuoteNow, why.what());
    return;
  } catch (const QuoteFetchError& failure) {
    ShowNoQuote(code, cp932::kNoQuoteNow, failure.what());
    // One box for a run of failing fetches, the first; the tip tells the rest of it.
    if (!std::exchange(FailureTold, true)) throw;
    return;
  }
  FailureTold = false;
  QuotePageDialogs ui(code, NotFoundTold);
  if (ParseQuotePage(page, ui, QuoteValues)) {
    NotFoundTold.reset();
    if (!QuoteValues[qfPrice].empty()) {
      LineCode = code;
      NoQuoteTip.clear();
    }
    TipDetail = notice;
  } else {
    NoQuoteTip = NotFoundText(code);
    TipDetail.clear();
  }
  BuildTickerText();
  SetTrayIcon(tiModify);
}

void TForm1::ShowNoQuote(int code, std::string_view tip, std::string_view why) {
  TipDetail = why;
  // The line of this code stays, with its time, and the reason beside it; another code's line
  // gives way to the code in force.
  if (LineCode == code) {
    NoQuoteTip.clear();
  } else {
    NoQuoteTip = tip;
    NoQuoteTip.replace(NoQuoteTip.find("%s"), 2, std::to_string(code));
  }
  SetTrayIcon(tiModify);
}

void TForm1::CodeItemClick(TObject*) {
  // A code that is no number is refused in the box itself, so it never becomes the code in force.
  std::string code =
      InputBox(cp932::kCodeDialogCaption, cp932::kCodeDialogPrompt, StockCode, CheckStockCode);
  if (code.empty() || code == StockCode) return;
  StockCode = std::move(code);
  // Until the new code's first answer, the tip says it is awaited rather than keeping another
  // stock's line.
  const std::optional<int> number = TryStrToInt(StockCode);
  if (!number || number == LineCode) return;
  NoQuoteTip = cp932::kWaitingForQuote;
  NoQuoteTip.replace(NoQuoteTip.find("%s"), 2, std::to_string(*number));
  TipDetail.clear();
  ShowTip();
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
      ShowTip();
      // Still at work here: what may run inside it is in docs/ARCHITECTURE.md.
      Application->ProcessMessages();
      break;
    default:
      break;
  }
}

void TForm1::ShowTip() {
  NotifyIcon().Modify(TrayTip(NoQuoteTip.empty() ? TickerText : NoQuoteTip), TipDetail);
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
