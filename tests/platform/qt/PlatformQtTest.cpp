// SPDX-License-Identifier: MIT
// The Qt stand-in under a real X server with an XEmbed tray: dialogs, error report, timer, tray
// icon.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <stdexcept>

#include "ModalWidgets.h"
#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Menus.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Timer.h"
#include "platform/qt/XEmbedNotificationIcon.h"
#include "text/Literals.h"

namespace {

// Drives real dialogs, timers, menus and tray icons and checks what a user or another X client
// would see. A call such as InputBox blocks until its box closes, so a test first hands its checks
// to WhenModalShown, which runs them inside the box's own loop, and makes the call afterwards.
// Tray tests that need the icon's window wait until it is docked, then examine it through xprop,
// the Damage extension or the tooltip window. The tests share the one TApplication built in main.
QWidget* TrayIconWidget() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->isVisible())
      return widget;
  // Null until the icon has been docked, so callers poll for it before they use the window.
  return nullptr;
}

// What a label shows, whichever way it interprets its text.
QString RenderedText(const QLabel* label) {
  // For AutoText this asks the function by which Qt itself tells markup from plain text.
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
  if (!rich) return label->text();
  // Renders the markup as the user would see it: "<b>bold</b> &amp; <i>x</i>" taken as rich text
  // comes out as "bold & x", which no longer equals the tip.
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText();
}

// WM_NAME and _NET_WM_NAME, as another client reads them.
QStringList WindowNames(const QWidget* window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                        QStringLiteral("WM_NAME"), QStringLiteral("_NET_WM_NAME")});
  // Blocks without handling Qt events. That does no harm, because the X server answers xprop, not
  // this process.
  xprop.waitForFinished();
  QStringList names;
  // Multiline, so that ^ and $ match at each line of the output. A property that is not set prints
  // no quoted value and adds no entry, which makes the list too short for the callers' comparison.
  static const QRegularExpression value(
      QStringLiteral("^(?:_NET_)?WM_NAME\\([A-Z0-9_]+\\) = \"(.*)\"$"),
      QRegularExpression::MultilineOption);
  for (auto match = value.globalMatch(QString::fromUtf8(xprop.readAllStandardOutput()));
       match.hasNext();)
    names.push_back(match.next().captured(1));
  return names;
}

// Whether another client, watching `window` with the Damage extension as XEmbed-to-
// StatusNotifierItem proxies do, sees it drawn on while `change` runs.
bool DrawnOnBy(const QWidget* window, const std::function<void()>& change, bool unchanged = false) {
  // A connection apart from Qt's, with an event queue of its own, so the window is watched as a
  // foreign client would watch it.
  xcb_connection_t* watcher = xcb_connect(nullptr, nullptr);
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(watcher, &xcb_damage_id);
  bool drawn = false;
  // Without the extension `change` is not run and the result is false.
  if (damage && damage->present) {
    // The Damage protocol wants the version negotiated before any other request. The reply is
    // allocated by xcb and has to be freed here.
    std::free(xcb_damage_query_version_reply(
        watcher, xcb_damage_query_version(watcher, XCB_DAMAGE_MAJOR_VERSION, 0), nullptr));
    const xcb_damage_damage_t id = xcb_generate_id(watcher);
    // At this level an event comes only when the damaged area goes from empty to non-empty. Until
    // the first report is subtracted, later drawing would go unreported.
    xcb_damage_create(watcher, id, xcb_drawable_t(window->winId()),
                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    // A new damage object reports the whole window once: take that away first.
    xcb_damage_subtract(watcher, id, XCB_NONE, XCB_NONE);
    // A round trip: once this reply is in, the server has handled the two requests before it and
    // their events have arrived, so the loop below discards them all. The focus itself is of no
    // interest.
    std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(watcher)) std::free(event);
    change();
    // When nothing is expected the whole time has to be waited out, so it is kept short. Otherwise
    // the limit is generous, as the loop ends at the first report.
    QDeadlineTimer deadline(unchanged ? 1000 : 5000);
    while (!drawn && !deadline.hasExpired()) {
      // The icon is painted by this thread's event loop; without this call the awaited drawing
      // could not happen.
      QCoreApplication::processEvents();
      while (xcb_generic_event_t* event = xcb_poll_for_event(watcher)) {
        // The mask removes the bit that marks events sent by a client; the extension's events are
        // numbered from first_event.
        drawn |= (event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(event);
      }
      QThread::msleep(10);
    }
  }
  // Also ends the damage object on the server and frees the extension data that `damage` points
  // to.
  xcb_disconnect(watcher);
  return drawn;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot named like it without the ending runs once for each row, reading the row with QFETCH.
class PlatformQtTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after each test and each data row, failed ones too, so a hook that refers to a test's
  // local variables does not outlive them.
  void cleanup() { SetDialogHook({}); }

  // The office towers, in every size a tray asks for.
  void programIcon() {
    const QIcon& icon = Application->Icon();
    QVERIFY(!icon.isNull());
    for (int size : {16, 22, 24, 32, 48, 64})
      QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
               qPrintable(QString::number(size)));
    // A single pixel tells this picture from any other that merely has the right size.
    QCOMPARE(icon.pixmap(16).toImage().pixelColor(7, 5), QColor(0xff, 0xd3, 0x4d));
  }

  // `how` is the script that inputBox plays in the open dialog, `expected` what InputBox returns.
  // A dialog left without confirming gives back the default, 998407.
  void inputBox_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typed over the selection, Enter") << "type 7203"
                                                     << "7203";
    // Confirming an empty field is not cancelling: the result is the empty string, not the
    // default.
    QTest::newRow("emptied field confirmed") << "empty"
                                             << "";
    QTest::newRow("OK button") << "ok"
                               << "998407";
    QTest::newRow("cancel button") << "cancel"
                                   << "998407";
    QTest::newRow("Esc") << "esc"
                         << "998407";
    QTest::newRow("window closed") << "close"
                                   << "998407";
    QTest::newRow("refused, typed again") << "refused, then 7203"
                                          << "7203";
    QTest::newRow("refused, then cancelled") << "refused, then esc"
                                             << "998407";
    // The result is the text that the check returns, not the one in the field.
    QTest::newRow("the check's form handed back") << "type ７２０３"
                                                  << "7203";
  }

  void inputBox() {
    QFETCH(QString, how);
    QFETCH(QString, expected);
    bool checked = false;
    // Set up before InputBox is called, since that call does not return while the dialog is open.
    WhenModalShown([&](QWidget* dialog) {
      auto* field = dialog->findChild<QLineEdit*>();
      auto* label = dialog->findChild<QLabel*>();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      QVERIFY(field && label && buttons);
      QCOMPARE(dialog->windowTitle(), FromCp932(cp932::kCodeDialogCaption));
      QCOMPARE(label->text(), FromCp932(cp932::kCodeDialogPrompt));
      QCOMPARE(label->textFormat(), Qt::PlainText);
      // The default starts out selected, so typing replaces it: 7203, not 9984077203.
      QCOMPARE(field->selectedText(), QStringLiteral("998407"));
      QCOMPARE(field->maxLength(), 255);
      const auto all = buttons->buttons();
      QCOMPARE(all.size(), 2);
      auto* ok = qobject_cast<QPushButton*>(all.value(0));
      auto* cancel = qobject_cast<QPushButton*>(all.value(1));
      // The order of the buttons depends on the platform's style, so they are told apart by role.
      if (buttons->buttonRole(ok) != QDialogButtonBox::AcceptRole) std::swap(ok, cancel);
      QCOMPARE(ok->text(), QStringLiteral("OK"));
      QVERIFY(ok->isDefault());
      QCOMPARE(cancel->text(), FromCp932(cp932::kCancelCaption));
      // A failed check above returns from this lambda only. The flag then stays false and the test
      // fails after the dialog has gone.
      checked = true;

      if (how == "type 7203") {
        QTest::keyClicks(field, "7203");
        QTest::keyClick(field, Qt::Key_Return);
      } else if (how == "type ７２０３") {
        // What an input method does: it commits the converted text to the field.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("７２０３"));
        QApplication::sendEvent(field, &commit);
        QTest::keyClick(field, Qt::Key_Return);
      } else if (how.startsWith("refused")) {
        // Looked up by object name because the prompt is a QLabel too. It exists from the start
        // and stays hidden until a text is refused.
        auto* refusal = dialog->findChild<QLabel*>(QStringLiteral("refusal"));
        QVERIFY(refusal);
        QVERIFY(refusal->isHidden());
        QTest::keyClicks(field, "abc");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(refusal->isVisible());
        QCOMPARE(refusal->text(), QStringLiteral("<b>abc</b> is no number"));
        QCOMPARE(refusal->textFormat(), Qt::PlainText);
        // The refused text is selected again, so the next keys replace it. Otherwise the field
        // would hold "abc7203", which the check refuses as well.
        QCOMPARE(field->selectedText(), QStringLiteral("abc"));
        if (how.endsWith("7203")) {
          QTest::keyClicks(field, "7203");
          QTest::keyClick(field, Qt::Key_Return);
        } else {
          QTest::keyClick(field, Qt::Key_Escape);
        }
      } else if (how == "empty") {
        // One Backspace is enough, as the whole default is selected.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Return);
      } else if (how == "ok") {
        ok->click();
      } else if (how == "cancel") {
        cancel->click();
      } else if (how == "esc") {
        QTest::keyClick(field, Qt::Key_Escape);
      } else {
        dialog->close();
      }
    });
    // Refuses letters, and hands back full-width digits as ASCII.
    const auto check = [](std::string_view typed) -> InputVerdict {
      // The check gets and returns code page 932. The first part of its verdict is the accepted
      // text, the second the message for a refusal; the other part is left empty.
      QString text = FromCp932(typed);
      if (text.contains(QStringLiteral("abc")))
        return {{}, ToCp932(QStringLiteral("<b>%1</b> is no number").arg(text))};
      // Moves U+FF10 to U+FF19 down to ASCII and leaves other characters alone: U+FF17 is 7 above
      // U+FF10, which gives '7'.
      for (QChar& ch : text)
        if (ch >= QChar(0xFF10) && ch <= QChar(0xFF19)) ch = QChar(ch.unicode() - 0xFF10 + '0');
      return {ToCp932(text), {}};
    };
    const std::string result =
        InputBox(cp932::kCodeDialogCaption, cp932::kCodeDialogPrompt, "998407", check);
    QVERIFY(checked);
    QCOMPARE(FromCp932(result), expected);
    QVERIFY(!QApplication::activeModalWidget());
  }

  void inputBoxLimitsLength() {
    WhenModalShown([](QWidget* dialog) {
      auto* field = dialog->findChild<QLineEdit*>();
      // Typed over the selected "1", 300 nines are cut to the field's maximum of 255.
      QTest::keyClicks(field, QString(300, QLatin1Char('9')));
      QTest::keyClick(field, Qt::Key_Return);
    });
    // The size counts bytes, which equals the characters here because a digit takes one byte in
    // code page 932.
    QCOMPARE(InputBox("c", "p", "1").size(), 255u);
  }

  void messageBoxes_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("icon");
    QTest::newRow("message box") << false << int(QMessageBox::NoIcon);
    QTest::newRow("error report") << true << int(QMessageBox::Critical);
  }

  // Page text that looks like markup must show as the characters it is.
  void messageBoxes() {
    QFETCH(bool, error);
    QFETCH(int, icon);
    const std::string text = "<b>not bold</b> &amp; <i>x</i>";
    bool checked = false;
    WhenModalShown([&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      QVERIFY(box);
      QCOMPARE(box->windowTitle(), QStringLiteral("kabutray"));
      QCOMPARE(box->text(), QString::fromStdString(text));
      // The comparison of text() would pass for a label that renders markup too; the plain format
      // is what keeps the tags visible.
      QCOMPARE(box->textFormat(), Qt::PlainText);
      QCOMPARE(int(box->icon()), icon);
      QCOMPARE(box->buttons().size(), 1);
      QCOMPARE(box->standardButtons(), QMessageBox::Ok);
      checked = true;
      box->button(QMessageBox::Ok)->click();
    });
    if (error)
      ShowErrorBox("kabutray", text);
    else
      ShowMessageBox("kabutray", text);
    QVERIFY(checked);
  }

  // The stop depends on how the last character sorts against '.', 2E: the 'e' of "bad code" (65)
  // comes after it and gets one, '!' (21) comes before it and gets none.
  void errorReport_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter last: full stop added") << "bad code"
                                                  << "bad code.";
    QTest::newRow("full stop last: kept") << "done."
                                          << "done.";
    QTest::newRow("'!' sorts before '.'") << "stop!"
                                          << "stop!";
  }

  // What escapes a handler is reported with the title as caption, and the program goes on.
  void errorReport() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    std::vector<DialogRequest> boxes;
    // Nothing here would close a real box, so the test counts on the hook taking its place. It
    // records the request and gives no answer.
    SetDialogHook([&](const DialogRequest& box) {
      boxes.push_back(box);
      return std::nullopt;
    });
    bool after = false;
    Application->HandleEvent([&] { throw std::runtime_error(message.toStdString()); });
    // Reached only if HandleEvent kept the exception to itself.
    after = true;
    QVERIFY(after);
    QCOMPARE(boxes.size(), 1u);
    QCOMPARE(boxes[0].kind, DialogRequest::ErrorReport);
    QCOMPARE(boxes[0].caption, Application->Title);
    QCOMPARE(QString::fromStdString(boxes[0].text), shown);
  }

  // A tick that falls due while its handler is at work (here a wait that processes messages,
  // as the end of a refresh does) is dropped. One that falls due while the handler waits in a
  // box runs; a box it asks for then is not shown, so the nesting stops at two.
  void timerNesting_data() {
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("deepest");
    QTest::newRow("handler at work") << false << 1;
    QTest::newRow("handler waiting in a box") << true << 2;
  }

  void timerNesting() {
    QFETCH(bool, box);
    QFETCH(int, deepest);
    TTimer timer;
    // `depth` is the number of handler calls under way, deepestSeen its highest value.
    int depth = 0, deepestSeen = 0, ticks = 0, boxesShown = 0;
    if (box) {
      WhenModalShown([&](QWidget* shown) {
        ++boxesShown;
        // The first handler is still waiting in its box, so further ticks can only come from
        // nested calls. Each of them asks for a box that must not appear, hence the single message
        // box checked next.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 4, 5000);
        QCOMPARE(VisibleTopLevels<QMessageBox>().size(), 1);
        // Stopped before the box closes, so that no later tick opens another one with nobody to
        // close it.
        timer.SetEnabled(false);
        shown->close();
      });
    }
    // The interval is far shorter than the 80 ms wait in the handler, so several ticks fall due
    // while it is at work. A nested call would raise deepestSeen to 2.
    timer.SetInterval(10);
    timer.SetOnTimer([&](TObject*) {
      deepestSeen = std::max(deepestSeen, ++depth);
      // Without a box the handler itself ends the run; with one, the code above does so from
      // inside the box.
      if (++ticks >= 4 && !box) timer.SetEnabled(false);
      if (box)
        ShowErrorBox("kabutray", "failed");
      else
        QTest::qWait(80);
      --depth;
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 4 && !timer.Enabled(), 10000);
    QTRY_COMPARE(depth, 0);
    QCOMPARE(deepestSeen, deepest);
    QCOMPARE(boxesShown, box ? 1 : 0);
  }

  // A menu command chosen while a handler is at work (here processing messages, as the end of
  // a refresh does) waits until that handler has returned, then runs once.
  void menuCommandWaitsForTheHandlerAtWork() {
    TPopupMenu menu;
    TMenuItem* item = menu.Add("item");
    std::vector<std::string> order;
    item->OnClick = [&](TObject*) { order.push_back("command"); };
    Application->HandleEvent([&] {
      item->Action()->trigger();
      // Processes events for a while, so a command that was not held back would run here and come
      // first in `order`.
      QTest::qWait(100);
      order.push_back("handler returns");
    });
    QTRY_COMPARE(order.size(), 2u);
    // Leaves time for a wrong second run, which would show up as a third entry.
    QTest::qWait(50);
    QCOMPARE(order, (std::vector<std::string>{"handler returns", "command"}));
  }

  // Minimum and maximum size alike, so that tiling compositors (sway) float the dialog.
  void dialogsHaveAFixedSize_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("code dialog") << int(DialogRequest::Input);
    QTest::newRow("message box") << int(DialogRequest::Message);
    QTest::newRow("error report") << int(DialogRequest::ErrorReport);
  }

  void dialogsHaveAFixedSize() {
    QFETCH(int, kind);
    bool checked = false;
    WhenModalShown([&](QWidget* dialog) {
      QTRY_VERIFY(dialog->isVisible());
      QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
      QCOMPARE(dialog->size(), dialog->minimumSize());
      // Equal limits alone would also hold for a dialog frozen before its contents were laid out.
      QVERIFY(dialog->width() >= 200);
      checked = true;
      dialog->close();
    });
    if (kind == DialogRequest::Input)
      InputBox(cp932::kCodeDialogCaption, cp932::kCodeDialogPrompt, "998407");
    else if (kind == DialogRequest::Message)
      ShowMessageBox("kabutray", cp932::kNotFound);
    else
      ShowErrorBox("kabutray", "Empty reply from server.");
    QVERIFY(checked);
  }

  void trayToolTipIsPlainText() {
    const QString tip = QStringLiteral("<b>bold</b> &amp; <i>x</i>");
    XEmbedNotificationIcon icon;
    icon.Add(Application->Icon(), tip.toStdString(), 100, 1025, {}, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(TrayIconWidget() != nullptr, 10000);
    QWidget* tray = TrayIconWidget();
    const QPoint centre = tray->rect().center();
    // Sent straight to the window, so the test needs no real pointer resting on the icon.
    QHelpEvent help(QEvent::ToolTip, centre, tray->mapToGlobal(centre));
    QApplication::sendEvent(tray, &help);
    QLabel* tipLabel = nullptr;
    // The lambda is called anew at each try, until the tooltip is up. QTipLabel is a private class
    // of Qt, so it is recognised by its name.
    QTRY_VERIFY([&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
          tipLabel = qobject_cast<QLabel*>(widget);
      return tipLabel != nullptr;
    }());
    QCOMPARE(RenderedText(tipLabel), tip);
  }

  // Trays that pass XEmbed icons on as StatusNotifierItems (LXQt's, KDE's xembedsniproxy) read
  // the window's name again only when the icon window is drawn on: a new name comes with that.
  void trayIconIsDrawnOnWithANewName() {
    XEmbedNotificationIcon icon;
    icon.Add(Application->Icon(), "app", 100, 1025, {}, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(TrayIconWidget() != nullptr, 10000);
    QWidget* tray = TrayIconWidget();
    QTRY_COMPARE(WindowNames(tray), (QStringList{"app", "app"}));
    QTest::qWait(300);  // the first paints after docking
    const auto nothing = [] {};
    // The control: if the window were drawn on without any change, the next check would prove
    // nothing.
    QVERIFY(!DrawnOnBy(tray, nothing, true));
    QVERIFY(DrawnOnBy(tray, [&] { icon.Modify("13,500.25", {}); }));
    // No retry here: a proxy reads the name when it sees the drawing, so both names must be in
    // place by then.
    QCOMPARE(WindowNames(tray), (QStringList{"13,500.25", "13,500.25"}));
    icon.Delete();
  }

  // Trays that show no tooltips show the window's name; an open tooltip follows the tip too.
  void trayWindowNameAndOpenToolTipFollowTheTip() {
    XEmbedNotificationIcon icon;
    icon.Add(Application->Icon(), "app", 100, 1025, {}, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(TrayIconWidget() != nullptr, 10000);
    QWidget* tray = TrayIconWidget();
    QTRY_COMPARE(WindowNames(tray), (QStringList{"app", "app"}));
    const QPoint centre = tray->rect().center();
    QHelpEvent help(QEvent::ToolTip, centre, tray->mapToGlobal(centre));
    QApplication::sendEvent(tray, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text().contains(QStringLiteral("app")), true);

    // The arrow has a literal of its own because a hex escape takes in all hex digits after it,
    // here the 13 of the price. "[*]" is a placeholder in Qt window titles and must still come out
    // as written.
    const std::string line =
        "\x81\xaa"
        "13,500.25(+116.48) 15:00 [*] <b>";  // ↑ in code page 932
    icon.Modify(line, {});
    const QString expected = FromCp932(line);
    // Trays that show the name may read it as markup: page text never formats it.
    const QString name = QString(expected)
                             .replace(QLatin1Char('<'), QChar(0xFF1C))
                             .replace(QLatin1Char('>'), QChar(0xFF1E));
    QTRY_COMPARE(WindowNames(tray), (QStringList{name, name}));
    QVERIFY(QToolTip::isVisible());
    // The tooltip's text is markup, so it is rendered before the comparison; its source need not
    // equal the line.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), expected);
    // A detail is the tooltip's second line; the window keeps the tip's name.
    icon.Modify(line, "cannot reach yahoo");
    QTRY_VERIFY(QToolTip::text().contains(QStringLiteral("cannot reach yahoo")));
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), expected + QStringLiteral("\ncannot reach yahoo"));
    QCOMPARE(WindowNames(tray), (QStringList{name, name}));

    // With an empty tip the open tooltip has nothing left to show and must close.
    icon.Modify("", {});
    QTRY_VERIFY(!QToolTip::isVisible());
    icon.Delete();
  }

  void trayToolTipGoesToQtOnlyWhenChanged() {
    XEmbedNotificationIcon icon;
    icon.Add(Application->Icon(), "app", 100, 1025, {}, nullptr);
    // Add itself counts as the first update. The same text again leaves the count at 1, and a
    // different one makes it 2.
    QCOMPARE(icon.ToolTipUpdates(), 1);
    icon.Modify("app", {});
    QCOMPARE(icon.ToolTipUpdates(), 1);
    icon.Modify("line", {});
    QCOMPARE(icon.ToolTipUpdates(), 2);
    QCOMPARE(icon.ToolTip(), QStringLiteral("line"));
    icon.Delete();
    QVERIFY(!icon.Visible());
    // After Delete a new tip is ignored, so the old one is still there.
    icon.Modify("after", {});
    QCOMPARE(icon.ToolTip(), QStringLiteral("line"));
  }

  // An XEmbed right press reaches the callback, whose popup is the one menu; other presses open
  // nothing.
  void rightPressOpensOneMenu() {
    TPopupMenu menu;
    menu.Add("item");
    std::vector<std::intptr_t> presses;
    XEmbedNotificationIcon icon;
    icon.Add(
        Application->Icon(), "app", 100, 1025,
        [&](TMessage& message) {
          // The message carries back the two numbers given to Add, the id in WParam and the
          // message number in Msg; LParam says which button was pressed.
          QCOMPARE(message.Msg, 1025u);
          QCOMPARE(message.WParam, 100u);
          presses.push_back(message.LParam);
          if (message.LParam != WM_RBUTTONDOWN) return;
          const TPoint at = GetCursorPos();
          menu.Popup(at.x, at.y);
        },
        &menu);
    QTRY_VERIFY_WITH_TIMEOUT(TrayIconWidget() != nullptr, 10000);
    QWidget* tray = TrayIconWidget();
    // A click is a press and a release, yet only WM_LBUTTONDOWN is expected in the list below:
    // releases are not reported.
    QTest::mouseClick(tray, Qt::LeftButton, {}, tray->rect().center());
    QTest::qWait(50);
    QCOMPARE(VisibleTopLevels<QMenu>().size(), 0);
    QTest::mousePress(tray, Qt::RightButton, {}, tray->rect().center());
    QTRY_COMPARE(VisibleTopLevels<QMenu>().size(), 1);
    // The open menu must be the one that the callback popped up, since the same menu was also
    // handed to Add.
    QCOMPARE(VisibleTopLevels<QMenu>().value(0), menu.Menu());
    // Time for a second menu to appear, if the press were handled twice.
    QTest::qWait(50);
    QCOMPARE(VisibleTopLevels<QMenu>().size(), 1);
    QCOMPARE(presses, (std::vector<std::intptr_t>{WM_LBUTTONDOWN, WM_RBUTTONDOWN}));
    menu.Menu()->hide();
  }
};

int main(int argc, char** argv) {
  // Built before the test object and so destroyed after it, because the tests use the application
  // throughout.
  TApplication application(argc, argv);
  application.Title = "kabutray";
  PlatformQtTest test;
  // The exit status is the number of failed tests, 0 when they all pass.
  return QTest::qExec(&test, argc, argv);
}

#include "PlatformQtTest.moc"
