// SPDX-License-Identifier: MIT
#include "platform/qt/SwitchingNotificationIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include "platform/qt/Application.h"
#include "platform/qt/QtNotificationIcon.h"
#include "platform/qt/QtText.h"
#include "platform/qt/sni/StatusNotifierItem.h"

// Tells the icon whenever the watcher comes, goes, or gains or loses a host.
class HostWatch : public QObject {
  Q_OBJECT

 public:
  HostWatch(QDBusConnection bus, SwitchingNotificationIcon* icon)
      : bus_(bus),
        icon_(icon),
        watcher_(QLatin1String(kWatcherService), bus,
                 QDBusServiceWatcher::WatchForRegistration |
                     QDBusServiceWatcher::WatchForUnregistration) {
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &HostWatch::Changed);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      bus_.connect(QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
                   QLatin1String(kWatcherService), QLatin1String(signal), this, SLOT(Changed()));
  }

 public slots:
  void Changed() { icon_->Reconsider(); }

 private:
  QDBusConnection bus_;
  SwitchingNotificationIcon* icon_;
  QDBusServiceWatcher watcher_;
};

namespace {

// How long a question to the watcher waits for its answer before it is asked again.
constexpr int kAnswerWait = 5000;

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
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    item_ = std::make_unique<StatusNotifierItem>(bus, image_, FromCp932(tip_), menu_,
                                                 [this](std::intptr_t event) { Report(event); });
    watch_ = std::make_unique<HostWatch>(bus, this);
  }
  Reconsider();
}

void SwitchingNotificationIcon::Modify(std::string_view tip) {
  if (!shown_ || tip == tip_) return;
  tip_ = tip;
  if (item_) item_->SetTip(FromCp932(tip_));
  if (xembed_) xembed_->Modify(tip_);
}

void SwitchingNotificationIcon::Delete() {
  if (!shown_) return;
  shown_ = false;
  path_ = Path::None;
  watch_.reset();
  item_.reset();
  if (xembed_) xembed_->Delete();
}

void SwitchingNotificationIcon::Reconsider() {
  if (!shown_) return;
  if (!item_) {
    MoveIcon(false);
    return;
  }
  QDBusMessage get = QDBusMessage::createMethodCall(
      QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QLatin1String(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
  // Asked without blocking: a watcher that is still starting up may take seconds to answer
  // (kded5 took 3 s), and the ticks go on meanwhile. Only the latest question counts.
  const unsigned asked = ++questions_;
  auto* call = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(get, kAnswerWait), watch_.get());
  QObject::connect(call, &QDBusPendingCallWatcher::finished, watch_.get(), [this, call, asked] {
    call->deleteLater();
    if (asked != questions_ || !shown_) return;
    const QDBusMessage reply = call->reply();
    const QDBusError::ErrorType error = QDBusError(reply).type();
    // No answer is no "no": Plasma's watcher never announces its host, so
    // ask again rather than wait for a signal that does not come.
    if (error == QDBusError::NoReply || error == QDBusError::Timeout)
      QTimer::singleShot(1000, watch_.get(), [this] { Reconsider(); });
    MoveIcon(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
             reply.arguments().first().value<QDBusVariant>().variant().toBool());
  });
}

void SwitchingNotificationIcon::MoveIcon(bool hostIsThere) {
  if (hostIsThere) {
    if (xembed_) xembed_->Delete();
    // A watcher that started again (another owner) has not heard of the item.
    const QString owner =
        QDBusConnection::sessionBus().interface()->serviceOwner(QLatin1String(kWatcherService));
    if (path_ != Path::StatusNotifierItem || owner != registeredWith_) {
      registeredWith_ = owner;
      item_->RegisterWithWatcher();
    }
    path_ = Path::StatusNotifierItem;
    return;
  }
  registeredWith_.clear();
  if (OnX11()) {
    // Created only now that no host is there: Qt settles at its first tray query, for the whole
    // process, between its own StatusNotifierItem and XEmbed, and it has to be XEmbed.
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

#include "SwitchingNotificationIcon.moc"
