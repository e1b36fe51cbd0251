// SPDX-License-Identifier: MIT
// The notification icon as the program uses it, in-process: on a private session bus with a
// StatusNotifierWatcher that comes and goes (served from a thread of its own, as a panel would
// from its own process), on an X display with an XEmbed tray.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMutex>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/Application.h"
#include "platform/qt/Menus.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SwitchingNotificationIcon.h"
#include "platform/qt/sni/DBusTypes.h"
#include "text/Literals.h"

namespace {

QString busAddress;

constexpr char kItem[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenu[] = "com.canonical.dbusmenu";
constexpr char kMenuPath[] = "/MenuBar";

QWidget* TrayIconWidget() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->isVisible())
      return widget;
  return nullptr;
}

}  // namespace

// A panel's StatusNotifierWatcher, optionally its own host.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  bool hostRegistered() const {
    // A panel still starting up answers late, as kded5 does at login.
    if (stallNextAnswer_.exchange(false)) QThread::sleep(6);
    return host_;
  }
  int protocolVersion() const { return 0; }
  QStringList items() const {
    QMutexLocker lock(&mutex_);
    return items_;
  }

  // Puts the watcher on the bus under a connection of its own: each start is another owner.
  void Start(bool host) {
    QMetaObject::invokeMethod(
        this,
        [this, host] {
          host_ = host;
          items_.clear();
          connection_ = QStringLiteral("watcher-%1").arg(++starts_);
          QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connection_);
          bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                             QDBusConnection::ExportAllContents);
          bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        },
        Qt::BlockingQueuedConnection);
  }

  void Stop() {
    QMetaObject::invokeMethod(
        this, [this] { QDBusConnection::disconnectFromBus(connection_); },
        Qt::BlockingQueuedConnection);
  }

  // The next question about the host is answered after the item has stopped waiting, and the
  // host that is there by then is not announced, as Plasma's watcher never announces its own.
  void StallNextAnswer() { stallNextAnswer_ = true; }

  // A host registers with the watcher.
  void AddHost() {
    QMetaObject::invokeMethod(
        this,
        [this] {
          host_ = true;
          emit StatusNotifierHostRegistered();
        },
        Qt::BlockingQueuedConnection);
  }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) {
    {
      QMutexLocker lock(&mutex_);
      items_.push_back(service);
    }
    emit StatusNotifierItemRegistered(service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  mutable QMutex mutex_;
  QStringList items_;
  bool host_ = true;
  mutable std::atomic<bool> stallNextAnswer_ = false;
  int starts_ = 0;
  QString connection_;
};

// Keeps what the item announces.
class Announcements : public QObject {
  Q_OBJECT

 public:
  QStringList labels;
  QStringList guides;
  int toolTips = 0;

 public slots:
  void Label(const QString& label, const QString& guide) {
    labels.push_back(label);
    guides.push_back(guide);
  }
  void ToolTip() { ++toolTips; }
};

class NotificationAreaTest : public QObject {
  Q_OBJECT

  QThread thread;
  Watcher* watcher = nullptr;
  QDBusConnection client{QString()};
  TPopupMenu menu;
  TMenuItem* codeItem = nullptr;
  TMenuItem* exitItem = nullptr;
  std::vector<std::intptr_t> presses;
  std::vector<TMenuItem*> clicked;
  std::unique_ptr<SwitchingNotificationIcon> icon;

  QString Service() const { return watcher->items().value(0); }

  QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service(), path, interface, method);
    call.setArguments(args);
    // The item answers from this thread's event loop.
    return client.call(call, QDBus::BlockWithGui, 5000);
  }

  QVariant Property(const QString& path, const QString& interface, const QString& name) {
    const QDBusMessage reply = Call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }

  QString TooltipTitle() {
    const QVariant value = Property(kItemPath, kItem, QStringLiteral("ToolTip"));
    return qdbus_cast<SniToolTip>(value.value<QDBusArgument>()).title;
  }

  QString TooltipBody() {
    const QVariant value = Property(kItemPath, kItem, QStringLiteral("ToolTip"));
    return qdbus_cast<SniToolTip>(value.value<QDBusArgument>()).body;
  }

  bool OnlyTheItem() {
    return icon->Current() == SwitchingNotificationIcon::Place::Item && !TrayIconWidget();
  }

  bool OnlyTheXEmbedIcon() {
    return icon->Current() == SwitchingNotificationIcon::Place::XEmbed && TrayIconWidget();
  }

  void PutTheIconUp() {
    icon = std::make_unique<SwitchingNotificationIcon>();
    icon->Add(
        Application->Icon(), "app", 100, 1025,
        [this](TMessage& message) {
          QCOMPARE(message.Msg, 1025u);
          QCOMPARE(message.WParam, 100u);
          presses.push_back(message.LParam);
        },
        &menu);
  }

 private slots:
  void initTestCase() {
    RegisterSniDBusTypes();
    watcher = new Watcher;
    watcher->moveToThread(&thread);
    connect(&thread, &QThread::finished, watcher, &QObject::deleteLater);
    thread.start();
    client = QDBusConnection::connectToBus(busAddress, QStringLiteral("client"));
    QVERIFY(client.isConnected());
    codeItem = menu.Add(cp932::kCodeItemCaption);
    menu.Add("-");
    exitItem = menu.Add(cp932::kExitItemCaption);
    for (TMenuItem* item : {codeItem, exitItem})
      item->OnClick = [this](TObject* sender) {
        clicked.push_back(static_cast<TMenuItem*>(sender));
      };
  }

  void cleanupTestCase() {
    icon.reset();
    watcher->Stop();
    thread.quit();
    thread.wait();
  }

  // Each case after the first goes on from where the one before left the icon: registered as
  // the item of a watcher with a host. A case run alone puts it there first.
  void init() {
    if (icon || QTest::currentTestFunction() == QLatin1String("registersAndPublishesTheTip"))
      return;
    watcher->Start(true);
    PutTheIconUp();
    QTRY_COMPARE(watcher->items().size(), 1);
    QTRY_VERIFY(OnlyTheItem());
  }

  // With a watcher there, the item registers under its own name and no XEmbed icon appears;
  // the tip is the tooltip title and the label, and each change is announced.
  void registersAndPublishesTheTip() {
    watcher->Start(true);
    PutTheIconUp();
    QTRY_COMPARE(watcher->items().size(), 1);
    QCOMPARE(
        Service(),
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()));
    QVERIFY(OnlyTheItem());
    QCOMPARE(Property(kItemPath, kItem, QStringLiteral("Id")).toString(),
             QStringLiteral("kabutray"));
    QCOMPARE(Property(kItemPath, kItem, QStringLiteral("Title")).toString(),
             QStringLiteral("kabutray"));
    QCOMPARE(Property(kItemPath, kItem, QStringLiteral("ItemIsMenu")).toBool(), false);
    QCOMPARE(TooltipTitle(), QStringLiteral("app"));
    QCOMPARE(Property(kItemPath, kItem, QStringLiteral("XAyatanaLabel")).toString(),
             QStringLiteral("app"));

    Announcements heard;
    for (auto [signal, slot] : {std::pair{"XAyatanaNewLabel", SLOT(Label(QString, QString))},
                                std::pair{"NewToolTip", SLOT(ToolTip())}})
      QVERIFY(client.connect(Service(), kItemPath, kItem, QLatin1String(signal), &heard, slot));
    const std::string line = std::string(cp932::kUpArrow) + "13,500.25(+116.48) 15:00 <b>&amp;";
    icon->Modify(line, {});
    QTRY_COMPARE(heard.labels, QStringList{FromCp932(line)});
    QVERIFY(!heard.guides.value(0).isEmpty());
    QTRY_COMPARE(heard.toolTips, 1);
    // Some hosts read the title as markup: page text never formats it.
    QCOMPARE(TooltipTitle(), FromCp932(std::string(cp932::kUpArrow)) +
                                 QStringLiteral("13,500.25(+116.48) 15:00 \uFF1C"
                                                "b\uFF1E\uFF06amp;"));
    QCOMPARE(Property(kItemPath, kItem, QStringLiteral("XAyatanaLabel")).toString(),
             FromCp932(line));
    icon->Modify(line, {});  // unchanged: nothing to announce
    QTest::qWait(100);
    QCOMPARE(heard.labels.size(), 1);
    // A detail is the tooltip's body, plain text too; the title and the label stay the tip.
    icon->Modify(line, "cannot reach yahoo (Connection refused) <i>");
    QTRY_COMPARE(heard.toolTips, 2);
    QCOMPARE(TooltipBody(),
             QStringLiteral("cannot reach yahoo (Connection refused) \uFF1Ci\uFF1E"));
    QCOMPARE(Property(kItemPath, kItem, QStringLiteral("XAyatanaLabel")).toString(),
             FromCp932(line));
    icon->Modify(line, {});
    QTRY_COMPARE(heard.toolTips, 3);
    QCOMPARE(TooltipBody(), QString());
  }

  // The host gets the three entries; a click runs the entry's own command, from the event loop.
  void exportedMenu() {
    const QDBusMessage reply =
        Call(kMenuPath, kMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const auto root = qdbus_cast<MenuLayout>(reply.arguments().value(1).value<QDBusArgument>());
    QCOMPARE(root.id, 0);
    QCOMPARE(root.properties.value(QStringLiteral("children-display")).toString(),
             QStringLiteral("submenu"));
    QStringList shown;
    QList<int> ids;
    for (const QVariant& child : root.children) {
      const auto entry = qdbus_cast<MenuLayout>(child.value<QDBusArgument>());
      ids.push_back(entry.id);
      shown.push_back(entry.properties.value(QStringLiteral("type")).toString() ==
                              QLatin1String("separator")
                          ? QStringLiteral("-")
                          : entry.properties.value(QStringLiteral("label")).toString());
    }
    QCOMPARE(shown, (QStringList{FromCp932(cp932::kCodeItemCaption), QStringLiteral("-"),
                                 FromCp932(cp932::kExitItemCaption)}));
    QCOMPARE(
        Call(kMenuPath, kMenu, QStringLiteral("GetProperty"), {ids[2], QStringLiteral("label")})
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant()
            .toString(),
        FromCp932(cp932::kExitItemCaption));
    QCOMPARE(
        Call(kMenuPath, kMenu, QStringLiteral("GetProperty"), {99, QStringLiteral("label")}).type(),
        QDBusMessage::ErrorMessage);

    const QVariant noData = QVariant::fromValue(QDBusVariant(0));
    for (int id : ids)
      Call(kMenuPath, kMenu, QStringLiteral("Event"), {id, QStringLiteral("clicked"), noData, 0u});
    Call(kMenuPath, kMenu, QStringLiteral("Event"),
         {ids[0], QStringLiteral("hovered"), noData, 0u});
    QTRY_COMPARE(clicked.size(), 2u);
    QTest::qWait(50);
    QCOMPARE(clicked, (std::vector<TMenuItem*>{codeItem, exitItem}));
    clicked.clear();
  }

  void hostPresses_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("press");
    QTest::newRow("ContextMenu: a right press")
        << "ContextMenu" << QVariantList{5, 6} << int(WM_RBUTTONDOWN);
    QTest::newRow("Activate: a left press")
        << "Activate" << QVariantList{5, 6} << int(WM_LBUTTONDOWN);
    QTest::newRow("SecondaryActivate: a middle press")
        << "SecondaryActivate" << QVariantList{5, 6} << int(WM_MBUTTONDOWN);
    QTest::newRow("Scroll: nothing")
        << "Scroll" << QVariantList{1, QStringLiteral("vertical")} << 0;
    QTest::newRow("ProvideXdgActivationToken: nothing")
        << "ProvideXdgActivationToken" << QVariantList{QStringLiteral("token")} << 0;
  }

  // What the host reports reaches the form as the presses the form knows; nothing else runs.
  void hostPresses() {
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(int, press);
    presses.clear();
    QCOMPARE(Call(kItemPath, kItem, method, args).type(), QDBusMessage::ReplyMessage);
    const auto expected = press ? std::vector<std::intptr_t>{press} : std::vector<std::intptr_t>{};
    QCOMPARE(presses, expected);
    QCOMPARE(clicked.size(), 0u);
  }

  // The watcher goes: the XEmbed icon stands in with the current tip. Another watcher comes:
  // the item registers with it and the XEmbed icon goes, leaving the item alone.
  void followsTheWatcher() {
    icon->Modify("before", {});
    watcher->Stop();
    QTRY_VERIFY(OnlyTheXEmbedIcon());
    QCOMPARE(TrayIconWidget()->toolTip(), QStringLiteral("before"));
    icon->Modify("while docked", {});
    QCOMPARE(TrayIconWidget()->toolTip(), QStringLiteral("while docked"));

    watcher->Start(true);
    QTRY_COMPARE(watcher->items().size(), 1);
    QTRY_VERIFY(OnlyTheItem());
    QCOMPARE(TooltipTitle(), QStringLiteral("while docked"));
  }

  // A watcher without a host is no place for the item; it is once a host registers.
  void waitsForTheHost() {
    watcher->Stop();
    watcher->Start(false);
    QTRY_VERIFY(OnlyTheXEmbedIcon());
    QTest::qWait(100);
    QVERIFY(OnlyTheXEmbedIcon());
    watcher->AddHost();
    QTRY_COMPARE(watcher->items().size(), 1);
    QTRY_VERIFY(OnlyTheItem());
  }

  // A watcher too slow to answer is asked again: the XEmbed icon stands in meanwhile, and the
  // item registers once the answer comes, with no signal from the watcher.
  void asksASlowWatcherAgain() {
    watcher->Stop();
    QTRY_VERIFY(OnlyTheXEmbedIcon());
    watcher->StallNextAnswer();
    watcher->Start(true);
    QTest::qWait(500);
    QVERIFY(OnlyTheXEmbedIcon());
    QTRY_VERIFY_WITH_TIMEOUT(OnlyTheItem(), 15000);
    QTRY_COMPARE(watcher->items().size(), 1);
  }

  // Taken down, the item leaves the bus and no watcher brings it back.
  void deleteTakesItOff() {
    const QString service = Service();
    icon->Delete();
    QTRY_VERIFY(!client.interface()->isServiceRegistered(service));
    QCOMPARE(icon->Current(), SwitchingNotificationIcon::Place::Down);
    watcher->Stop();
    watcher->Start(true);
    QTest::qWait(200);
    QCOMPARE(watcher->items().size(), 0);
    QVERIFY(!TrayIconWidget());
    icon->Modify("after", {});
  }
};

static pid_t busPid = 0;

int main(int argc, char** argv) {
  // A private session bus for this process and its watcher.
  FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  char address[1024] = {}, pid[64] = {};
  if (!daemon || !std::fgets(address, sizeof address, daemon) ||
      !std::fgets(pid, sizeof pid, daemon)) {
    std::fprintf(stderr, "dbus-daemon did not start\n");
    return 1;
  }
  pclose(daemon);
  // Qt Test leaves through exit() for -functions and on some failures: the bus goes then too.
  busPid = std::atoi(pid);
  std::atexit([] { kill(busPid, SIGTERM); });
  busAddress = QString::fromLocal8Bit(address).trimmed();
  setenv("DBUS_SESSION_BUS_ADDRESS", qPrintable(busAddress), 1);
  int status = 0;
  {
    TApplication application(argc, argv);
    application.Title = "kabutray";
    NotificationAreaTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  return status;
}

#include "NotificationAreaTest.moc"
