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
#include "platform/qt/QtNotificationIcon.h"
#include "platform/qt/QtText.h"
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
      bus_.connect(QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
                   QLatin1String(kWatcherService), QLatin1String(signal), this, SLOT(Changed()));
  }

 public slots:
  void Changed() { icon_->Reconsider(); }
  void OwnerChanged() { icon_->WatcherChanged(); }

 private:
  QDBusConnection bus_;
  SwitchingNotificationIcon* icon_;
  QDBusServiceWatcher watcher_;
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

void SwitchingNotificationIcon::Add(const QIcon& image, std::string_view tip, unsigned id,
                                    unsigned callbackMessage, Callback callback, TPopupMenu* menu) {
  image_ = image;
  tip_ = tip;
  id_ = id;
  callbackMessage_ = callbackMessage;
  callback_ = std::move(callback);
  menu_ = menu;
  shown_ = true;
  path_ = Path::Undecided;
  context_ = std::make_unique<QObject>();
  askTimer_ = new QTimer(context_.get());
  askTimer_->setSingleShot(true);
  QObject::connect(askTimer_, &QTimer::timeout, context_.get(), [this] { Ask(); });
  connectionTimer_ = new QTimer(context_.get());
  connectionTimer_->setInterval(kConnectionCheck);
  QObject::connect(connectionTimer_, &QTimer::timeout, context_.get(),
                   [this] { CheckConnection(); });
  if (!Connect()) {
    StandIn();
    return;
  }
  connectionTimer_->start();
  QTimer::singleShot(kFirstAnswerWait, context_.get(), [this] {
    if (path_ == Path::Undecided) StandIn();
  });
  Reconsider();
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
  auto item = std::make_unique<StatusNotifierItem>(bus, image_, TipText(tip_), menu_,
                                                   [this](std::intptr_t event) { Report(event); });
  if (!item->Exported()) {
    // Tried again with the next connection, a second later; the XEmbed icon stands in meanwhile.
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
  return true;
}

void SwitchingNotificationIcon::CheckConnection() {
  if (!shown_) return;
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
    asking_ = registering_ = askAgain_ = hostThere_ = false;
    registeredWith_ = 0;
    StandIn();
    return;
  }
  if (!Connect()) return;
  troubles_.remove(QStringLiteral("bus lost"));
  std::fprintf(stderr, "%s: the session bus is back\n",
               qPrintable(QCoreApplication::applicationName()));
  WatcherChanged();
}

void SwitchingNotificationIcon::Modify(std::string_view tip) {
  if (!shown_ || tip == tip_) return;
  tip_ = tip;
  if (item_) item_->SetTip(TipText(tip_));
  if (xembed_) xembed_->Modify(tip_);
}

void SwitchingNotificationIcon::Delete() {
  if (!shown_) return;
  shown_ = false;
  path_ = Path::None;
  // Unanswered questions and timers go with their parent, and nothing answers into the icon.
  context_.reset();
  askTimer_ = connectionTimer_ = nullptr;
  asking_ = registering_ = askAgain_ = hostThere_ = false;
  registeredWith_ = 0;
  watch_.reset();
  item_.reset();
  if (!connection_.isEmpty()) QDBusConnection::disconnectFromBus(connection_);
  connection_.clear();
  if (xembed_) xembed_->Delete();
}

void SwitchingNotificationIcon::WatcherChanged() {
  ++watcher_;
  Reconsider();
}

void SwitchingNotificationIcon::Reconsider() {
  if (!shown_) return;
  if (!item_) {
    StandIn();
    return;
  }
  // One question out at a time; whatever comes meanwhile is answered by the next one.
  if (asking_ || askTimer_->isActive()) {
    askAgain_ = true;
    return;
  }
  Ask();
}

void SwitchingNotificationIcon::Ask() {
  if (!shown_ || !item_ || asking_) return;
  asking_ = true;
  askAgain_ = false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QLatin1String(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* call = new QDBusPendingCallWatcher(QDBusConnection(connection_).asyncCall(get, kAnswerWait),
                                           context_.get());
  QObject::connect(call, &QDBusPendingCallWatcher::finished, context_.get(), [this, call] {
    call->deleteLater();
    asking_ = false;
    Answered(call->reply());
    if (askAgain_ && shown_ && !askTimer_->isActive()) askTimer_->start(kQuestionSpacing);
  });
}

void SwitchingNotificationIcon::Answered(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const QDBusError error(reply);
    switch (error.type()) {
      case QDBusError::ServiceUnknown:
        break;  // no watcher: no host
      case QDBusError::Disconnected:
        CheckConnection();
        return;
      case QDBusError::NoReply:
      case QDBusError::Timeout:
        // No answer is no "no": Plasma's watcher never announces its host, so ask again rather
        // than wait for a signal that does not come.
        Trouble(QStringLiteral("no answer"),
                QStringLiteral("the StatusNotifierWatcher does not answer; asking it again"));
        askAgain_ = true;
        askTimer_->start(kRetryWait);
        break;
      default:
        Trouble(QStringLiteral("error ") + error.name(),
                QStringLiteral("the StatusNotifierWatcher answered with %1: %2")
                    .arg(error.name(), WithoutControlCharacters(error.message().left(200))));
        break;
    }
    hostThere_ = false;
    StandIn();
    return;
  }
  // A host is there only when the watcher says so with a boolean true.
  const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
  if (value.metaType() != QMetaType::fromType<bool>())
    Trouble(QStringLiteral("odd answer"),
            QStringLiteral("the StatusNotifierWatcher answered IsStatusNotifierHostRegistered "
                           "with something other than a boolean; taken as no host"));
  hostThere_ = value.metaType() == QMetaType::fromType<bool>() && value.toBool();
  if (!hostThere_) {
    StandIn();
    return;
  }
  if (registeredWith_ == watcher_ + 1 && path_ == Path::StatusNotifierItem) return;
  Register();
}

void SwitchingNotificationIcon::Register() {
  if (registering_) {
    askAgain_ = true;  // asked again once this registration is answered
    return;
  }
  registering_ = true;
  const unsigned watcher = watcher_;
  auto* call = new QDBusPendingCallWatcher(item_->RegisterWithWatcher(kAnswerWait), context_.get());
  QObject::connect(call, &QDBusPendingCallWatcher::finished, context_.get(), [this, call, watcher] {
    call->deleteLater();
    registering_ = false;
    Registered(call->reply(), watcher);
    if (askAgain_ && shown_ && !asking_ && !askTimer_->isActive())
      askTimer_->start(kQuestionSpacing);
  });
}

void SwitchingNotificationIcon::Registered(const QDBusMessage& reply, unsigned watcher) {
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const QDBusError error(reply);
    // The XEmbed icon stays, or comes, until a watcher takes the item.
    Trouble(QStringLiteral("refused ") + error.name(),
            QStringLiteral("the StatusNotifierWatcher did not take the item (%1); asking again")
                .arg(error.name()));
    registeredWith_ = 0;
    StandIn();
    askAgain_ = true;
    if (!asking_ && !askTimer_->isActive()) askTimer_->start(kRetryWait);
    return;
  }
  if (watcher != watcher_) {
    // Another owner took the name meanwhile: it has not heard of the item.
    askAgain_ = true;
    return;
  }
  registeredWith_ = watcher + 1;
  if (!hostThere_) return;
  if (xembed_) xembed_->Delete();
  path_ = Path::StatusNotifierItem;
  NotificationAreaFound();
}

void SwitchingNotificationIcon::StandIn() {
  if (!shown_) return;
  if (OnX11()) {
    if (!xembed_) xembed_ = std::make_unique<QtNotificationIcon>();
    if (path_ != Path::XEmbed) xembed_->Add(image_, tip_, id_, callbackMessage_, callback_, menu_);
    path_ = Path::XEmbed;
  } else {
    if (path_ != Path::None) SayNoNotificationAreaYet();
    path_ = Path::None;
  }
}

void SwitchingNotificationIcon::Report(std::intptr_t event) {
  if (!callback_ || !shown_) return;
  TMessage message{callbackMessage_, id_, event, 0};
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
