// SPDX-License-Identifier: MIT
// The tray ticker's main form in-process, under Xvfb, against a loopback quote server.

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>

#include "LoopbackHttpServer.h"
#include "RecordingIcon.h"
#include "TestPages.h"
#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/QtText.h"
#include "quote/QuoteRecord.h"
#include "tests/platform/qt/ModalWidgets.h"
#include "text/Literals.h"
#include "ticker/Unit1.h"

namespace {

// Drives a real form in one process and judges it from outside, by three records: the log its icon
// writes to, the dialog requests caught by the hook, and the targets the loopback server was asked
// for. init gives each case a fresh form with a stopped timer; the case then ticks by Cycle or
// starts the timer. Cases about open boxes remove the hook, so that real dialogs run their own
// event loops. Order matters at both ends: mainFormCreation expects that no main form exists yet,
// and sessionEndClosesTheMainForm ends the application.
LoopbackHttpServer* server = nullptr;

// The line NikkeiPage leads to: the plus sign picks the up arrow, the percentage is dropped and
// the time moves to the end.
const std::string kNikkeiLine = std::string(cp932::kUpArrow) + "13,500.25(+116.48) 15:00";

std::string Target(const std::string& code) { return "/q?s=" + code + "&d=c&k=c3&z=m&h=on"; }

}  // namespace

class TickerTest : public QObject {
  Q_OBJECT

  IconLog icon;
  std::vector<DialogRequest> boxes;
  std::deque<std::string> typed;  // the input box's answers in turn; then it is cancelled
  std::unique_ptr<TForm1> form;

  // Records every box, answering the input box with `typed`.
  void RecordBoxes() {
    SetDialogHook([this](const DialogRequest& box) -> std::optional<std::string> {
      boxes.push_back(box);
      if (box.kind != DialogRequest::Input || typed.empty()) return std::nullopt;
      std::string answer = typed.front();
      typed.pop_front();
      return answer;
    });
  }

  // Goes through HandleEvent, not straight to the handler: an exception from the cycle then ends
  // as an ErrorReport box, which the cases read.
  void Cycle() {
    Application->HandleEvent([this] { form->Timer1Timer(form->Timer1.get()); });
  }

 private slots:
  void initTestCase() {
    // Must be in place before any form is created, since FormCreate puts the icon up. Every icon
    // made here gets the same log.
    SetNotificationIconFactory([this] { return std::make_unique<RecordingIcon>(icon); });
  }

  // Each case gets a created form whose timer stays quiet until the case wants ticks.
  void init() {
    QuoteValues = {};
    icon = {};
    boxes.clear();
    typed.clear();
    server->SetPage(NikkeiPage());
    RecordBoxes();
    form = std::make_unique<TForm1>(Application);
    form->Timer1->SetEnabled(false);
    form->OnCreate(form.get());
  }

  void cleanup() {
    // A failed comparison leaves its case at once, so headers are cleared here and not left to the
    // case that set them.
    server->SetHeaders({});
    form.reset();
    SetDialogHook({});
  }

  void mainFormCreation() {
    // init has already built a form by now; constructing one directly does not make it the main
    // form.
    QCOMPARE(Application->MainForm(), nullptr);
    Application->CreateForm(Form1);
    QVERIFY(Form1 != nullptr);
    QCOMPARE(Application->MainForm(), Form1);
    QCOMPARE(Form1->Timer1->Interval(), 1000);
    QVERIFY(Form1->Timer1->Enabled());
    Form1->Timer1->SetEnabled(false);  // the cases below make their own ticks
    QCOMPARE(Form1->StockCode, std::string("998407"));
    QCOMPARE(Form1->TickerText, std::string());
    std::vector<std::string> captions;
    for (const auto& item : Form1->PopupMenu1->Items()) captions.push_back(item->Caption());
    QCOMPARE(captions, (std::vector<std::string>{std::string(cp932::kCodeItemCaption), "-",
                                                 std::string(cp932::kExitItemCaption)}));
    QCOMPARE(Form1->CodeItem, Form1->PopupMenu1->Items()[0].get());
    QCOMPARE(Form1->N1, Form1->PopupMenu1->Items()[1].get());
    QCOMPARE(Form1->ExitItem, Form1->PopupMenu1->Items()[2].get());
    // FormCreate put the icon up, twice now: this form's and the case's own.
    QCOMPARE(icon.adds, 2);
    QCOMPARE(icon.tips.back(), std::string("app"));
    QCOMPARE(icon.id, 100u);
    QCOMPARE(icon.callbackMessage, 1025u);
    QCOMPARE(icon.menu, Form1->PopupMenu1.get());
    QVERIFY(VisibleTopLevels<QWidget>().isEmpty());
  }

  // The first tick comes from the timer about a second after the loop runs.
  void timerRunsTheCycle() {
    QCOMPARE(icon.tips, std::vector<std::string>{"app"});
    // The count so far is also the index of the next request, so at(before) below is the first one
    // this case causes.
    const std::size_t before = server->RequestCount();
    form->Timer1->SetEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(icon.tips.size(), 2u, 5000);
    QCOMPARE(icon.tips.back(), kNikkeiLine);
    QCOMPARE(form->TickerText, kNikkeiLine);
    QCOMPARE(server->Targets().at(before), Target("998407"));
    QVERIFY(boxes.empty());
    QVERIFY(VisibleTopLevels<QWidget>().isEmpty());
  }

  void codeConversion_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("requested");  // empty: the cycle fails before any fetch
    QTest::newRow("plain") << "998407"
                           << "998407";
    QTest::newRow("leading zero") << "0998407"
                                  << "998407";
    QTest::newRow("plus sign") << "+998407"
                               << "998407";
    QTest::newRow("leading blanks") << "  998407"
                                    << "998407";
    // Blanks are skipped before the number but not after it, so this code fails in StrToInt.
    QTest::newRow("trailing blank") << "998407 "
                                    << "";
    QTest::newRow("letters") << "abc"
                             << "";
  }

  void codeConversion() {
    QFETCH(QString, code);
    QFETCH(QString, requested);
    Cycle();  // a good line to keep
    QCOMPARE(form->TickerText, kNikkeiLine);
    form->StockCode = code.toStdString();
    // Differs from the first page, so a line that was kept cannot be mistaken for one composed
    // anew.
    server->SetPage(QuotePage("15:01", "1", "-1 (-0.1%)"));
    const std::size_t before = server->RequestCount();
    const std::size_t tipsBefore = icon.tips.size();
    Cycle();
    if (requested.isEmpty()) {
      // The code is converted before the fetch, so a bad one sends no request.
      QCOMPARE(server->RequestCount(), before);
      QCOMPARE(boxes.size(), 1u);
      QCOMPARE(boxes[0].kind, DialogRequest::ErrorReport);
      QCOMPARE(boxes[0].caption, Application->Title);
      const std::string message(cp932::kNotANumber);
      // The message starts with '%s'. Byte 0 is the opening quote and byte 3 the closing one, so
      // "abc" lands between them in place of bytes 1 and 2; the error box adds the final period.
      const std::string expected =
          message.substr(0, 1) + code.toStdString() + message.substr(3) + ".";
      QCOMPARE(boxes[0].text, expected);
      QCOMPARE(form->TickerText, kNikkeiLine);
      QCOMPARE(icon.tips.size(), tipsBefore);
    } else {
      QCOMPARE(server->Targets().at(before), Target(requested.toStdString()));
      QVERIFY(boxes.empty());
      QCOMPARE(icon.tips.back(), std::string(cp932::kDownArrow) + "1(-1) 15:01");
    }
  }

  // The scraper's box names the code and opens once for it; the tip names the code too, in
  // place of another stock's line, and the record stays as it was.
  void notFoundPage() {
    std::string words(cp932::kNotFoundFor);
    words.replace(words.find("%s"), 2, "998407");
    server->SetPage(NotFoundPage());
    Cycle();
    Cycle();
    QCOMPARE(boxes.size(), 1u);
    QCOMPARE(boxes[0].kind, DialogRequest::Message);
    QCOMPARE(boxes[0].caption, Application->Title);
    QCOMPARE(boxes[0].text, words);
    QCOMPARE(form->TickerText, std::string());
    QCOMPARE(icon.tips.back(), words);
    for (const std::string& slot : QuoteValues) QVERIFY(slot.empty());
    // After another code's quote, the code is told again.
    server->SetPage(NikkeiPage());
    Cycle();
    QCOMPARE(icon.tips.back(), kNikkeiLine);
    form->StockCode = "99999";
    server->SetPage(NotFoundPage());
    Cycle();
    QCOMPARE(boxes.size(), 2u);
    std::string other(cp932::kNotFoundFor);
    QCOMPARE(icon.tips.back(), other.replace(other.find("%s"), 2, "99999"));
    QCOMPARE(form->TickerText, kNikkeiLine);
  }

  // What the service says when it has no quote goes to the tip, with its words as the detail,
  // and opens no box; a fetch that fails (or the service's own words for the user) opens one
  // box for the whole run of failures. The line returns with the next good page.
  void noQuoteIsTold_data() {
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QString>("tipFormat");  // "" for the fetch that fails
    QTest::addColumn<int>("boxCount");
    QTest::newRow("the source fails")
        << "Kabu-Quote-Service-State: unavailable\r\n"
        << QString::fromLatin1(cp932::kNoQuoteNow.data(), cp932::kNoQuoteNow.size()) << 0;
    QTest::newRow("no answer yet")
        << "Kabu-Quote-Service-State: pending\r\n"
        << QString::fromLatin1(cp932::kWaitingForQuote.data(), cp932::kWaitingForQuote.size()) << 0;
    QTest::newRow("the service's words")
        << "Kabu-Quote-Service-Error: 1\r\n"
        << QString::fromLatin1(cp932::kNoQuoteNow.data(), cp932::kNoQuoteNow.size()) << 1;
    QTest::newRow("the fetch fails") << "" << QString() << 1;
  }

  void noQuoteIsTold() {
    QFETCH(QString, headers);
    QFETCH(QString, tipFormat);
    QFETCH(int, boxCount);
    const std::string said = "yahoo: Connection refused / cannot reach yahoo";
    form->StockCode = "7203";
    if (tipFormat.isEmpty()) {
      server->SetAnswers({std::nullopt});  // hangs up
    } else {
      server->SetHeaders(headers.toStdString());
      server->SetPage(said + "\r\n");
    }
    for (int tick = 0; tick < 3; ++tick) Cycle();
    QCOMPARE(int(boxes.size()), boxCount);
    std::string tip =
        tipFormat.isEmpty() ? std::string(cp932::kNoQuoteNow) : tipFormat.toLatin1().toStdString();
    tip.replace(tip.find("%s"), 2, "7203");
    QCOMPARE(icon.tips.back(), tip);
    if (!tipFormat.isEmpty()) QCOMPARE(icon.details.back(), said);
    QVERIFY(!icon.details.back().empty());
    QCOMPARE(form->TickerText, std::string());
    server->SetHeaders({});
    server->SetPage(QuotePage("9:41", "2,750", "-50 (-1.79%)"));
    Cycle();
    QCOMPARE(icon.tips.back(), std::string(cp932::kDownArrow) + "2,750(-50) 9:41");
    QCOMPARE(icon.details.back(), std::string());
    // Failing again, the line of the code stays with the reason beside it.
    if (tipFormat.isEmpty()) {
      server->SetAnswers({std::nullopt});
    } else {
      server->SetHeaders(headers.toStdString());
      server->SetPage(said + "\r\n");
    }
    Cycle();
    QCOMPARE(icon.tips.back(), std::string(cp932::kDownArrow) + "2,750(-50) 9:41");
    QVERIFY(!icon.details.back().empty());
    QCOMPARE(int(boxes.size()), boxCount * 2);
  }

  // The service's notice beside a page (made-up prices, a quote left old) is the detail.
  void noticeBesideTheLine() {
    server->SetHeaders("Kabu-Quote-Service-Notice: made-up%20sample%20prices%E3%80%82\r\n");
    Cycle();
    QCOMPARE(icon.tips.back(), kNikkeiLine);
    QCOMPARE(icon.details.back(), "made-up sample prices\x81\x42");
    server->SetHeaders({});
    Cycle();
    QCOMPARE(icon.details.back(), std::string());
  }

  // The quote service's words for the user (no source chosen, say) are the error box's text and
  // the detail beside the line of the code; a page with no price keeps the line, no box.
  void serviceWordsAndPagesWithNoQuote() {
    Cycle();
    QCOMPARE(form->TickerText, kNikkeiLine);
    // 相場の取得元が選ばれていません / No quote source chosen, in code page 932.
    const std::string words =
        "\x91\x8a\x8f\xea\x82\xcc\x8e\xe6\x93\xbe\x8c\xb3\x82\xaa\x91\x49\x82\xce\x82\xea"
        "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1 / No quote source chosen";
    server->SetHeaders("Kabu-Quote-Service-Error: 1\r\n");
    server->SetPage(words + "\r\n");
    Cycle();
    QCOMPARE(boxes.size(), 1u);
    QCOMPARE(boxes[0].kind, DialogRequest::ErrorReport);
    // The line break that ended the body is gone, and a period closes the text as in the
    // conversion error.
    QCOMPARE(boxes[0].text, words + ".");
    QCOMPARE(form->TickerText, kNikkeiLine);
    boxes.clear();
    server->SetHeaders({});
    server->SetPage("<html><body></body></html>");
    Cycle();
    QVERIFY(boxes.empty());
    QCOMPARE(form->TickerText, kNikkeiLine);
    QCOMPARE(icon.tips.back(), kNikkeiLine);
  }

  // Full-width digits, spaces and signs, as an input method leaves them, are taken as ASCII; a
  // code that is no number is refused in the box, which asks again.
  void codeEntry_data() {
    QTest::addColumn<QStringList>("answers");  // typed in turn; then the box is cancelled
    QTest::addColumn<QString>("refused");      // the answer refused first, if any
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("requested");
    QTest::newRow("new code") << QStringList{"7203"} << ""
                              << "7203"
                              << "7203";
    QTest::newRow("leading blank kept") << QStringList{" 7203"} << ""
                                        << " 7203"
                                        << "7203";
    QTest::newRow("empty field") << QStringList{""} << ""
                                 << "998407"
                                 << "998407";
    QTest::newRow("cancelled") << QStringList{} << ""
                               << "998407"
                               << "998407";
    QTest::newRow("full-width digits") << QStringList{"７２０３"} << ""
                                       << "7203"
                                       << "7203";
    QTest::newRow("full-width space and plus") << QStringList{"　＋０７２０３"} << ""
                                               << " +07203"
                                               << "7203";
    QTest::newRow("full-width minus") << QStringList{"－５"} << ""
                                      << "-5"
                                      << "-5";
    QTest::newRow("hex prefix as the conversion reads it") << QStringList{"$1C23"} << ""
                                                           << "$1C23"
                                                           << "7203";
    QTest::newRow("letters refused, then digits") << QStringList{"abc", "７２０３"} << "abc"
                                                  << "7203"
                                                  << "7203";
    QTest::newRow("trailing blank refused, then cancelled") << QStringList{"7203 "} << "7203 "
                                                            << "998407"
                                                            << "998407";
    QTest::newRow("full-width letters refused") << QStringList{"ａｂｃ"} << "ａｂｃ"
                                                << "998407"
                                                << "998407";
  }

  void codeEntry() {
    QFETCH(QStringList, answers);
    QFETCH(QString, refused);
    QFETCH(QString, stored);
    QFETCH(QString, requested);
    for (const QString& answer : answers) typed.push_back(ToCp932(answer));
    form->CodeItem->Action()->trigger();
    QTRY_VERIFY(!boxes.empty());
    QCOMPARE(boxes.size(), refused.isEmpty() ? 1u : 2u);
    for (const DialogRequest& box : boxes) {
      QCOMPARE(box.kind, DialogRequest::Input);
      QCOMPARE(box.caption, std::string(cp932::kCodeDialogCaption));
      QCOMPARE(box.text, std::string(cp932::kCodeDialogPrompt));
      QCOMPARE(box.defaultText, std::string("998407"));
    }
    QCOMPARE(boxes[0].refusal, std::string());
    if (!refused.isEmpty()) {
      std::string why(cp932::kCodeRefused);
      why.replace(why.find("%s"), 2, ToCp932(refused));
      QCOMPARE(boxes[1].refusal, why);
    }
    QCOMPARE(form->StockCode, ToCp932(stored));
    const std::size_t before = server->RequestCount();
    Cycle();
    QCOMPARE(server->Targets().at(before), Target(requested.toStdString()));
    QVERIFY(std::none_of(boxes.begin(), boxes.end(), [](const DialogRequest& box) {
      return box.kind != DialogRequest::Input;
    }));
  }

  // A new code is awaited in the tip from the moment it is entered, not shown as the old line;
  // the same code written otherwise keeps its line.
  void newCodeIsAwaited() {
    Cycle();
    QCOMPARE(icon.tips.back(), kNikkeiLine);
    typed.push_back("0998407");
    form->CodeItem->Action()->trigger();
    QTRY_COMPARE(form->StockCode, std::string("0998407"));
    QCOMPARE(icon.tips.back(), kNikkeiLine);
    typed.push_back("7203");
    form->CodeItem->Action()->trigger();
    QTRY_COMPARE(form->StockCode, std::string("7203"));
    std::string waiting(cp932::kWaitingForQuote);
    QCOMPARE(icon.tips.back(), waiting.replace(waiting.find("%s"), 2, "7203"));
    server->SetPage(QuotePage("9:41", "2,750", "-50 (-1.79%)"));
    Cycle();
    QCOMPARE(icon.tips.back(), std::string(cp932::kDownArrow) + "2,750(-50) 9:41");
  }

  void tipCut_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("shown");
    QTest::newRow("63 bytes whole") << QByteArray(63, 'a') << 63;
    QTest::newRow("64 bytes lose the last") << QByteArray(64, 'a') << 63;
    // The lead byte would be byte 63 and its partner byte 64, so the whole character goes and 62
    // bytes remain.
    QTest::newRow("lead byte at byte 63") << QByteArray(62, 'a') + "\x81\xaa" << 62;
    // 61 + 2 = 63 fills the limit exactly; only the "b" is lost.
    QTest::newRow("double-byte ending at 63") << QByteArray(61, 'a') + "\x81\xaa" + "b" << 63;
  }

  void tipCut() {
    QFETCH(QByteArray, line);
    QFETCH(int, shown);
    form->TickerText = line.toStdString();
    form->SetTrayIcon(tiModify);
    QCOMPARE(icon.tips.back(), line.left(shown).toStdString());
    // The cut applies to the tip alone; the form keeps the full line.
    QCOMPARE(form->TickerText, line.toStdString());
  }

  void unknownIconActionDoesNothing() {
    const IconLog before = icon;
    form->SetTrayIcon(static_cast<TrayIconAction>(3));
    QCOMPARE(icon.tips, before.tips);
    QCOMPARE(icon.adds, before.adds);
    QCOMPARE(icon.deletes, before.deletes);
  }

  void iconPresses_data() {
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("menuOpens");
    QTest::newRow("right press") << int(WM_RBUTTONDOWN) << true;
    QTest::newRow("left press") << int(WM_LBUTTONDOWN) << false;
    QTest::newRow("double click") << int(WM_LBUTTONDBLCLK) << false;
    QTest::newRow("middle press") << int(WM_MBUTTONDOWN) << false;
  }

  void iconPresses() {
    QFETCH(int, press);
    QFETCH(bool, menuOpens);
    TMessage message{icon.callbackMessage, icon.id, press};
    icon.callback(message);
    QCOMPARE(form->PopupMenu1->Menu()->isVisible(), menuOpens);
    QCOMPARE(VisibleTopLevels<QMenu>().size(), menuOpens ? 1 : 0);
    form->PopupMenu1->Menu()->hide();
  }

  void exitItemTakesTheIconDown() {
    form->ExitItem->Action()->trigger();
    QTRY_COMPARE(icon.deletes, 1);
  }

  // A failed fetch or a page that names no issue opens one box. While nobody closes it the
  // ticks go on: a service that answers again puts the line up within 2 s, one that keeps
  // failing opens no second box however many ticks fall due, and the tip tells the fault. A
  // fault that lasts opens no new box once the first is closed.
  void nestingStaysBounded_data() {
    QTest::addColumn<bool>("hangUp");  // the fault: a failed fetch, or else the not-found page
    QTest::addColumn<bool>("lasts");
    QTest::addColumn<int>("interval");
    QTest::newRow("failed fetch, then good pages") << true << false << 1000;
    QTest::newRow("not-found page, then good pages") << false << false << 1000;
    QTest::newRow("failed fetches that last") << true << true << 50;
    QTest::newRow("not-found pages that last") << false << true << 50;
  }

  void nestingStaysBounded() {
    QFETCH(bool, hangUp);
    QFETCH(bool, lasts);
    QFETCH(int, interval);
    SetDialogHook({});
    const std::optional<std::string> fault =
        hangUp ? std::nullopt : std::optional<std::string>(NotFoundPage());
    if (lasts)
      server->SetAnswers({fault});
    else
      server->SetAnswers({fault, NikkeiPage()});
    const int boxIcon = hangUp ? QMessageBox::Critical : QMessageBox::NoIcon;
    bool checked = false;
    WhenModalShown([&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      QVERIFY(box);
      QCOMPARE(int(box->icon()), boxIcon);
      const std::size_t atFirstBox = server->RequestCount();
      if (lasts) {
        QTest::qWait(1000);
        QVERIFY(server->RequestCount() - atFirstBox >= 5);
        std::string told(hangUp ? cp932::kNoQuoteNow : cp932::kNotFoundFor);
        told.replace(told.find("%s"), 2, "998407");
        QCOMPARE(icon.tips.back(), told);
      } else {
        QTRY_COMPARE_WITH_TIMEOUT(icon.tips.back(), kNikkeiLine, 2000);
      }
      QVERIFY(box->isVisible());
      QCOMPARE(VisibleTopLevels<QMessageBox>().size(), 1);
      checked = true;
      box->accept();
    });
    form->Timer1->SetInterval(interval);
    form->Timer1->SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(checked, 10000);
    if (lasts) {
      const std::size_t atClose = server->RequestCount();
      QTest::qWait(1000);
      QVERIFY(server->RequestCount() - atClose >= 5);
      QVERIFY(VisibleTopLevels<QMessageBox>().isEmpty());
    } else {
      QTest::qWait(2 * interval);
      QVERIFY(VisibleTopLevels<QMessageBox>().isEmpty());
      QCOMPARE(icon.tips.back(), kNikkeiLine);
    }
    form->Timer1->SetEnabled(false);
    QTRY_VERIFY(VisibleTopLevels<QMessageBox>().isEmpty());
  }

  // Menu commands act at once while a box is open: 銘柄指定 opens the code dialog (one at a
  // time) and 終了 takes the icon down.
  void menuWhileABoxIsOpen_data() {
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("error report") << true;
    QTest::newRow("not-found box") << false;
  }

  void menuWhileABoxIsOpen() {
    QFETCH(bool, hangUp);
    SetDialogHook({});
    server->SetAnswers({hangUp ? std::nullopt : std::optional<std::string>(NotFoundPage())});
    bool checked = false;
    WhenModalShown([&](QWidget* box) {
      bool codeTyped = false;
      WhenModalShown(
          [&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            QVERIFY(field);
            // A second click while the dialog is open; the short wait gives another dialog time to
            // appear.
            form->CodeItem->Action()->trigger();
            QTest::qWait(100);
            int codeDialogs = 0;
            for (QDialog* shown : VisibleTopLevels<QDialog>())
              if (shown->findChild<QLineEdit*>()) ++codeDialogs;
            QCOMPARE(codeDialogs, 1);
            // Typing must replace the preset 998407: appended to it, the stored code would not be
            // 7203.
            QTest::keyClicks(field, "7203");
            QTest::keyClick(field, Qt::Key_Return);
            codeTyped = true;
          },
          5000, box);
      form->CodeItem->Action()->trigger();
      QTRY_VERIFY(codeTyped);
      QTRY_COMPARE(form->StockCode, std::string("7203"));
      QVERIFY(box->isVisible());
      form->ExitItem->Action()->trigger();
      QTRY_COMPARE(icon.deletes, 1);
      QVERIFY(box->isVisible());
      checked = true;
      box->close();
    });
    // Returns only after the box has closed, so `checked` can be tested without a wait.
    Cycle();
    QVERIFY(checked);
  }

  void exitWhileTheCodeDialogIsOpen() {
    SetDialogHook({});
    bool checked = false;
    WhenModalShown([&](QWidget* dialog) {
      form->ExitItem->Action()->trigger();
      QTRY_COMPARE(icon.deletes, 1);
      QVERIFY(dialog->isVisible());
      checked = true;
      dialog->close();
    });
    form->CodeItem->Action()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(checked, 10000);
  }

  // The code dialog is no refresh: ticks go on with the code in force until it closes.
  void ticksGoOnDuringCodeEntry() {
    SetDialogHook({});
    form->Timer1->SetInterval(50);
    form->Timer1->SetEnabled(true);
    std::size_t refreshedWhileOpen = 0;
    WhenModalShown([&](QWidget* dialog) {
      const std::size_t atOpen = server->RequestCount();
      // Typing is put off so that ticks can run in between. This lambda outlives the one around
      // it, so `dialog` and `atOpen` are captured by value; the rest are locals of the case, which
      // waits for `closed`.
      QTimer::singleShot(500, [&, dialog, atOpen] {
        refreshedWhileOpen = server->RequestCount() - atOpen;
        auto* field = dialog->findChild<QLineEdit*>();
        QTest::keyClicks(field, "7203");
        QTest::keyClick(field, Qt::Key_Return);
      });
    });
    bool closed = false;
    // Wraps the handler to catch the moment the dialog has closed and the new code is stored,
    // before another tick can use it.
    form->CodeItem->OnClick = [&](TObject* Sender) {
      form->CodeItemClick(Sender);
      // Set before the comparison, so that a mismatch does not also leave the wait below to run
      // out.
      closed = true;
      QCOMPARE(server->Targets().back(), Target("998407"));
    };
    form->CodeItem->Action()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    QVERIFY(refreshedWhileOpen >= 2);
    QCOMPARE(form->StockCode, std::string("7203"));
    QTRY_COMPARE(server->Targets().back(), Target("7203"));
    QCOMPARE(icon.tips.back(), kNikkeiLine);
  }

  // The end of the desktop session reaches Qt as a request to quit: it closes the main form,
  // which takes its icon down and ends the loop. Last, since it ends the application.
  void sessionEndClosesTheMainForm() {
    if (!Application->MainForm()) {  // run alone: mainFormCreation made none
      Application->CreateForm(Form1);
      Form1->Timer1->SetEnabled(false);
    }
    // The case's own form shares this log and stays open, so exactly one more delete means the
    // main form's icon.
    const int deletesBefore = icon.deletes;
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QCOMPARE(icon.deletes, deletesBefore + 1);
    QVERIFY(Application->Terminated());
  }
};

int main(int argc, char** argv) {
  // Declared first and so destroyed last: the application and the cases use it until they are
  // gone.
  LoopbackHttpServer quotes;
  server = &quotes;
  // Set before the application or any form exists, so the first fetch already goes to the loopback
  // server; the 1 overrides an inherited value.
  setenv("KABUTRAY_QUOTE_ORIGIN", quotes.Origin().c_str(), 1);
  TApplication application(argc, argv);
  TickerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "TickerTest.moc"
