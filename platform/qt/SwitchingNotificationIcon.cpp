// SPDX-License-Identifier: MIT
#include "platform/qt/SwitchingNotificationIcon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "platform/qt/Application.h"
#include "platform/qt/QtText.h"
#include "platform/qt/XEmbedNotificationIcon.h"
#include "platform/qt/sni/StatusNotifierItem.h"

// Tells the icon whenever the watcher's name changes hands, or its host comes or goes.
class HostWatch : public QObject {
  Q_OBJECT

 public:
  HostWatch(QDBusConnection bus, SwitchingNotificationIcon* icon)
      : bus_(bus),
        icon_(icon),
        watcher_(QLatin1String(kWatcherService), bus, QDBusServiceWatcher::WatchForOwnerChange) {
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &HostWatch::OwnerChanged);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      listening_ &= bus_.connect(QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
                                 QLatin1String(kWatcherService), QLatin1String(signal), this,
                                 SLOT(Changed()));
  }

  // Whether the watcher's host signals reach the icon.
  bool Listening() const { return listening_; }

 public slots:
  void Changed() { icon_->Reconsider(); }
  void OwnerChanged() { icon_->WatcherChanged(); }

 private:
  QDBusConnection bus_;
  SwitchingNotificationIcon* icon_;
  QDBusServiceWatcher watcher_;
  bool listening_ = true;
};

namespace {

// How long a question to the watcher, or a registration, waits for its answer.
constexpr int kAnswerWait = 5000;
// How long the icon waits, undecided, for the watcher's first answer before the XEmbed icon
// stands in: a watcher still starting up may take seconds (kded5 took 3 s), and one that hangs
// never answers.
constexpr int kFirstAnswerWait = 1500;
// The least time between two questions: however fast the watcher signals, it gets no more.
constexpr int kQuestionSpacing = 100;
// After no answer or a refusal, the watcher is asked again this much later.
constexpr int kRetryWait = 1000;
// How often the connection is looked at (a flag, no traffic), and a lost one made again.
constexpr int kConnectionCheck = 1000;

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

SwitchingNotificationIcon::SwitchingNotificationIcon() = default;

SwitchingNotificationIcon::~SwitchingNotificationIcon() { Delete(); }

using icon_switch::Event;
using icon_switch::Place;
using icon_switch::Talk;

void SwitchingNotificationIcon::Feed(Event event) {
  const icon_switch::State was = state_;
  state_ = icon_switch::Next(was, event);
  Act(was);
}

void SwitchingNotificationIcon::Act(const icon_switch::State& was) {
  if (state_.place != was.place) {
    switch (state_.place) {
      case Place::Down:
        TakeDown();
        return;
      case Place::Item:
        if (xembed_) xembed_->Delete();
        saidNoArea_ = false;
        break;
      case Place::XEmbed:
        ShowXEmbed();
        break;
      case Place::Nowhere:
        SayNoNotificationAreaYet();
        break;
      case Place::Undecided:
        break;
    }
  }
  if (state_.talk != was.talk) {
    switch (state_.talk) {
      case Talk::Asking:
        Ask();
        break;
      case Talk::Registering:
        Register();
        break;
      case Talk::Due:
        askTimer_->start(kQuestionSpacing);
        break;
      case Talk::Retry:
        askTimer_->start(kRetryWait);
        break;
      case Talk::Offline:
        askTimer_->stop();
        break;
      case Talk::Quiet:
        break;
    }
  }
}

void SwitchingNotificationIcon::Add(const QIcon& image, std::string_view tip, unsigned id,
                                    unsigned callbackMessage, Callback callback, TPopupMenu* menu) {
  Delete();
  image_ = image;
  tip_ = tip;
  id_ = id;
  callbackMessage_ = callbackMessage;
  callback_ = std::move(callback);
  menu_ = menu;
  state_.standIn = OnX11() ? Place::XEmbed : Place::Nowhere;
  context_ = std::make_unique<QObject>();
  askTimer_ = new QTimer(context_.get());
  askTimer_->setSingleShot(true);
  QObject::connect(askTimer_, &QTimer::timeout, context_.get(),
                   [this] { Feed(Event::QuestionDue); });
  connectionTimer_ = new QTimer(context_.get());
  connectionTimer_->setInterval(kConnectionCheck);
  QObject::connect(connectionTimer_, &QTimer::timeout, context_.get(),
                   [this] { CheckConnection(); });
  // With no bus at the start the XEmbed icon stays for good: nothing looks for a bus later.
  if (!Connect()) {
    Feed(Event::PutUpWithoutBus);
    return;
  }
  connectionTimer_->start();
  QTimer::singleShot(kFirstAnswerWait, context_.get(), [this] { Feed(Event::FirstWaitOver); });
  Feed(Event::PutUp);
}

bool SwitchingNotificationIcon::Connect() {
  // A connection of the icon's own, not the process's shared one: once lost, that one can never
  // be made again.
  const QString name = QStringLiteral("kabutray-icon-%1").arg(++connections_);
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  if (!bus.isConnected()) {
    QDBusConnection::disconnectFromBus(name);
    return false;
  }
  auto item =
      std::make_unique<StatusNotifierItem>(bus, image_, TipText(tip_), TipText(detail_), menu_,
                                           [this](std::intptr_t event) { Report(event); });
  if (!item->Exported()) {
    // Once the bus went, tried again with the next connection a second later; the XEmbed icon
    // stands in meanwhile.
    Trouble(QStringLiteral("not exported"),
            QStringLiteral("could not put the item on the session bus; the icon stays in an "
                           "XEmbed tray if there is one"));
    item.reset();
    QDBusConnection::disconnectFromBus(name);
    return false;
  }
  connection_ = name;
  item_ = std::move(item);
  watch_ = std::make_unique<HostWatch>(bus, this);
  if (!watch_->Listening())
    Trouble(QStringLiteral("not listening"),
            QStringLiteral("cannot hear the StatusNotifierWatcher's host signals; a host that "
                           "comes later is seen when the watcher's name changes hands"));
  return true;
}

void SwitchingNotificationIcon::CheckConnection() {
  if (state_.place == Place::Down) return;
  if (item_) {
    if (QDBusConnection(connection_).isConnected()) return;
    // The bus went (its daemon ended or dropped the connection): the XEmbed icon stands in
    // until a bus is there again, which is looked for once a second.
    Trouble(QStringLiteral("bus lost"),
            QStringLiteral("lost the session bus; the icon stays in an XEmbed tray if there is "
                           "one, and goes back to the bus when it returns"));
    watch_.reset();
    item_.reset();
    QDBusConnection::disconnectFromBus(connection_);
    connection_.clear();
    Feed(Event::BusLost);
    return;
  }
  if (!Connect()) return;
  troubles_.remove(QStringLiteral("bus lost"));
  std::fprintf(stderr, "%s: the session bus is back\n",
               qPrintable(QCoreApplication::applicationName()));
  Feed(Event::BusBack);
}

void SwitchingNotificationIcon::Modify(std::string_view tip, std::string_view detail) {
  if (state_.place == Place::Down || (tip == tip_ && detail == detail_)) return;
  tip_ = tip;
  detail_ = detail;
  if (item_) item_->SetTip(TipText(tip_), TipText(detail_));
  if (xembed_) xembed_->Modify(tip_, detail_);
}

void SwitchingNotificationIcon::Delete() { Feed(Event::TakenDown); }

void SwitchingNotificationIcon::TakeDown() {
  // Unanswered questions and timers go with their parent, and nothing answers into the icon.
  context_.reset();
  askTimer_ = connectionTimer_ = nullptr;
  watch_.reset();
  item_.reset();
  if (!connection_.isEmpty()) QDBusConnection::disconnectFromBus(connection_);
  connection_.clear();
  if (xembed_) xembed_->Delete();
}

void SwitchingNotificationIcon::WatcherChanged() { Feed(Event::OwnerChanged); }

void SwitchingNotificationIcon::Reconsider() { Feed(Event::HostChanged); }

void SwitchingNotificationIcon::Ask() {
  QDBusMessage get = QDBusMessage::createMethodCall(
      QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QLatin1String(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* call = new QDBusPendingCallWatcher(QDBusConnection(connection_).asyncCall(get, kAnswerWait),
                                           context_.get());
  QObject::connect(call, &QDBusPendingCallWatcher::finished, context_.get(),
                   [this, call, connection = connections_] {
                     call->deleteLater();
                     if (connection == connections_) Answered(call->reply());
                   });
}

void SwitchingNotificationIcon::Answered(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const QDBusError error(reply);
    switch (error.type()) {
      case QDBusError::ServiceUnknown:
        Feed(Event::NoHost);  // no watcher: no host
        return;
      case QDBusError::Disconnected:
        Feed(Event::AnswerLost);
        CheckConnection();
        return;
      case QDBusError::NoReply:
      case QDBusError::Timeout:
        Trouble(QStringLiteral("no answer"),
                QStringLiteral("the StatusNotifierWatcher does not answer; asking it again"));
        Feed(Event::NoAnswer);
        return;
      default:
        Trouble(QStringLiteral("error ") + error.name(),
                QStringLiteral("the StatusNotifierWatcher answered with %1: %2")
                    .arg(error.name(), WithoutControlCharacters(error.message().left(200))));
        Feed(Event::NoHost);
        return;
    }
  }
  // A host is there only when the watcher says so with a boolean true.
  const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
  const bool boolean = value.metaType() == QMetaType::fromType<bool>();
  if (!boolean)
    Trouble(QStringLiteral("odd answer"),
            QStringLiteral("the StatusNotifierWatcher answered IsStatusNotifierHostRegistered "
                           "with something other than a boolean; taken as no host"));
  Feed(boolean && value.toBool() ? Event::HostThere : Event::NoHost);
}

void SwitchingNotificationIcon::Register() {
  auto* call = new QDBusPendingCallWatcher(item_->RegisterWithWatcher(kAnswerWait), context_.get());
  QObject::connect(call, &QDBusPendingCallWatcher::finished, context_.get(),
                   [this, call, connection = connections_, owner = state_.owner] {
                     call->deleteLater();
                     if (connection == connections_) Registered(call->reply(), owner);
                   });
}

void SwitchingNotificationIcon::Registered(const QDBusMessage& reply, unsigned owner) {
  if (reply.type() != QDBusMessage::ReplyMessage) {
    // The XEmbed icon stays, or comes, until a watcher takes the item.
    const QDBusError error(reply);
    Trouble(QStringLiteral("refused ") + error.name(),
            QStringLiteral("the StatusNotifierWatcher did not take the item (%1); asking again")
                .arg(error.name()));
    Feed(Event::Refused);
    return;
  }
  // Another owner took the name meanwhile: it has not heard of the item.
  Feed(owner == state_.owner ? Event::Taken : Event::TakenByAnEarlier);
}

void SwitchingNotificationIcon::ShowXEmbed() {
  if (!xembed_) xembed_ = std::make_unique<XEmbedNotificationIcon>([this] { saidNoArea_ = false; });
  xembed_->Add(image_, tip_, id_, callbackMessage_, callback_, menu_);
  xembed_->Modify(tip_, detail_);
  if (!xembed_->Docked()) SayNoNotificationAreaYet();
}

void SwitchingNotificationIcon::SayNoNotificationAreaYet() {
  // Once until an area takes the icon; and a panel that comes and goes in a loop fills no log.
  constexpr int kMostTimes = 10;
  if (saidNoArea_ || timesSaidNoArea_ >= kMostTimes) return;
  saidNoArea_ = true;
  ++timesSaidNoArea_;
  std::fprintf(stderr, "%s: no notification area yet; the icon appears when one starts\n",
               qPrintable(QCoreApplication::applicationName()));
}

void SwitchingNotificationIcon::Report(std::intptr_t event) {
  if (!callback_ || state_.place == Place::Down) return;
  TMessage message{callbackMessage_, id_, event};
  Application->HandleEvent([this, &message] { callback_(message); });
}

void SwitchingNotificationIcon::Trouble(const QString& kind, const QString& text) {
  // Kinds named by the peer (its error names) are bounded too: a watcher that answers with a
  // new error each time fills no log.
  constexpr qsizetype kMostKinds = 16;
  if (troubles_.contains(kind) || troubles_.size() >= kMostKinds) return;
  troubles_.insert(kind);
  std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
               qPrintable(text));
}

#include "SwitchingNotificationIcon.moc"
