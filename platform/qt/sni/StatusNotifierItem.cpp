// SPDX-License-Identifier: MIT
#include "platform/qt/sni/StatusNotifierItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QtEndian>
#include <iterator>
#include <vector>

#include "platform/qt/Classes.h"
#include "platform/qt/Menus.h"
#include "platform/qt/QtText.h"
#include "platform/qt/sni/DBusTypes.h"

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kName[] = "kabutray";
// What the label holds at its widest, so that a host can keep room for it.
constexpr char kLabelGuide[] = "\u219100,000.00(+0,000.00) 00:00";

SniPixmaps PixmapsOf(const QIcon& image) {
  SniPixmaps pixmaps;
  for (const QSize& size : image.availableSizes()) {
    // Hosts draw 16 to 64 pixels; larger images would only travel with every property read.
    if (size.width() > 64) continue;
    const QImage argb = image.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{argb.width(), argb.height(), QByteArray()};
    pixmap.argb.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
      for (int x = 0; x < argb.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    pixmaps.push_back(std::move(pixmap));
  }
  return pixmaps;
}

}  // namespace

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class SniItemObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ name)
  Q_PROPERTY(QString Title READ name)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconThemePath READ empty)
  Q_PROPERTY(QString IconName READ empty)
  Q_PROPERTY(SniPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ empty)
  Q_PROPERTY(SniPixmaps OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ empty)
  Q_PROPERTY(SniPixmaps AttentionIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ empty)
  Q_PROPERTY(SniToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)
  Q_PROPERTY(QString XAyatanaLabel READ label)
  Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

 public:
  SniItemObject(const QIcon& image, QString tip, QString detail, StatusNotifierItem::Press press)
      : pixmaps_(PixmapsOf(image)),
        tip_(WithoutControlCharacters(std::move(tip))),
        detail_(WithoutControlCharacters(std::move(detail))),
        press_(std::move(press)) {}

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString name() const { return QLatin1String(kName); }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  QString empty() const { return {}; }
  SniPixmaps iconPixmap() const { return pixmaps_; }
  SniPixmaps noPixmaps() const { return {}; }
  // The tip is the title, the detail the body. Hosts read the body as markup: neither may
  // carry a markup character.
  SniToolTip toolTip() const {
    return {QString(), {}, WithoutMarkupCharacters(tip_), WithoutMarkupCharacters(detail_)};
  }
  bool itemIsMenu() const { return false; }
  QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }
  QString label() const { return tip_; }
  QString labelGuide() const { return QString::fromUtf8(kLabelGuide); }

  void SetTip(QString tip, QString detail) {
    tip_ = WithoutControlCharacters(std::move(tip));
    detail_ = WithoutControlCharacters(std::move(detail));
    emit NewToolTip();
    emit XAyatanaNewLabel(label(), labelGuide());
  }

 public slots:
  // A left click, a middle click and the wheel are reported and do nothing else; a host that
  // asks for the context menu gets what a right press gets.
  void Activate(int, int) { press_(WM_LBUTTONDOWN); }
  void SecondaryActivate(int, int) { press_(WM_MBUTTONDOWN); }
  void ContextMenu(int, int) { press_(WM_RBUTTONDOWN); }
  void Scroll(int, const QString&) {}
  // Plasma 6 and GNOME's extension hand over an activation token before they call Activate;
  // the tray opens no window of its own that would use it.
  void ProvideXdgActivationToken(const QString&) {}

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);
  void XAyatanaNewLabel(const QString& label, const QString& guide);

 private:
  SniPixmaps pixmaps_;
  QString tip_;
  QString detail_;
  StatusNotifierItem::Press press_;
};

// com.canonical.dbusmenu at /MenuBar: the popup menu's entries as ids 1, 2, ... under the root 0.
// The menu never changes, so its revision stays 1.
class SniMenuObject : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  explicit SniMenuObject(TPopupMenu* menu) : menu_(menu) {}

  uint version() const { return 3; }
  QString textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
  }
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 MenuLayout& layout) {
    if (!Known(parentId)) {
      Fail(parentId);
      return kRevision;
    }
    const Wanted wanted(propertyNames);
    layout = {parentId, Properties(parentId, wanted), {}};
    if (parentId == 0 && recursionDepth != 0)
      for (int id = 1; id <= Count(); ++id)
        layout.children.push_back(QVariant::fromValue(MenuLayout{id, Properties(id, wanted), {}}));
    return kRevision;
  }

  // Each entry at most once, whatever the list repeats, and every entry for an empty list: the
  // reply stays as small as the menu, and its cost is the length of the lists, not their product.
  MenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                            const QStringList& propertyNames) {
    const Wanted wanted(propertyNames);
    std::vector<bool> listed(std::size_t(Count()) + 1, ids.isEmpty());
    for (int id : ids)
      if (Known(id)) listed[std::size_t(id)] = true;
    MenuItemPropertiesList found;
    for (int id = 0; id <= Count(); ++id)
      if (listed[std::size_t(id)]) found.push_back({id, Properties(id, wanted)});
    return found;
  }

  QDBusVariant GetProperty(int id, const QString& name) {
    const QVariantMap properties = Properties(id, Wanted({name}));
    if (!Known(id) || !properties.contains(name)) {
      Fail(id);
      return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(properties.value(name));
  }

  // Clicks on an entry that come faster than the event loop runs its command are one click: a
  // host (or anything else on the bus) that sends a million of them gets one command, not a
  // million raises of the same dialog.
  void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (eventId != QLatin1String("clicked") || id < 1 || id > Count()) return;
    if (Entry(id)->Action()->isSeparator()) return;
    if (clicked_.empty()) clicked_.resize(std::size_t(Count()) + 1);
    if (clicked_[std::size_t(id)]) return;
    clicked_[std::size_t(id)] = true;
    // The entry's own command path, from the event loop after this call has returned; queued
    // to an object of this thread, the call is posted and cannot fail.
    (void)QMetaObject::invokeMethod(
        this,
        [this, id] {
          clicked_[std::size_t(id)] = false;
          if (id <= Count()) Entry(id)->Action()->trigger();
        },
        Qt::QueuedConnection);
  }

  QList<int> EventGroup(const MenuEventList& events) {
    QList<int> unknown;
    for (const MenuEvent& event : events) {
      if (Known(event.id))
        Event(event.id, event.eventId, event.data, event.timestamp);
      else if (!unknown.contains(event.id) && unknown.size() < kMostUnknown)
        unknown.push_back(event.id);
    }
    return unknown;
  }

  bool AboutToShow(int) { return false; }

  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& unknown) {
    for (int id : ids)
      if (!Known(id) && !unknown.contains(id) && unknown.size() < kMostUnknown)
        unknown.push_back(id);
    return {};
  }

 signals:
  void LayoutUpdated(uint revision, int parent);
  void ItemsPropertiesUpdated(const MenuItemPropertiesList& updated,
                              const MenuItemRemovedList& removed);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  static constexpr uint kRevision = 1;
  // How many unknown ids an answer names at most: enough for any host that made a mistake.
  static constexpr qsizetype kMostUnknown = 16;

  // The property names a request asks for, looked up in constant time; none means all.
  class Wanted {
   public:
    explicit Wanted(const QStringList& names) : names_(names.begin(), names.end()) {}
    bool Has(const QString& name) const { return names_.isEmpty() || names_.contains(name); }

   private:
    QSet<QString> names_;
  };

  int Count() const { return menu_ ? int(menu_->Items().size()) : 0; }
  bool Known(int id) const { return id >= 0 && id <= Count(); }
  TMenuItem* Entry(int id) const { return menu_->Items()[std::size_t(id - 1)].get(); }

  QVariantMap Properties(int id, const Wanted& wanted) const {
    QVariantMap all;
    if (id == 0) {
      all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (Known(id)) {
      const QAction* action = Entry(id)->Action();
      if (action->isSeparator()) {
        all.insert(QStringLiteral("type"), QStringLiteral("separator"));
      } else {
        // An underscore marks a mnemonic in dbusmenu labels; a doubled one is the character.
        QString label = action->text();
        label.replace(QLatin1Char('_'), QLatin1String("__"));
        all.insert(QStringLiteral("label"), label);
      }
    }
    for (auto it = all.begin(); it != all.end();)
      it = wanted.Has(it.key()) ? std::next(it) : all.erase(it);
    return all;
  }

  void Fail(int id) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu entry %1").arg(id));
  }

  TPopupMenu* menu_;
  std::vector<bool> clicked_;  // entries whose click waits for the event loop
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const QIcon& image, const QString& tip,
                                       const QString& detail, TPopupMenu* menu, Press press)
    : bus_(std::move(bus)),
      item_(std::make_unique<SniItemObject>(image, tip, detail, std::move(press))),
      menu_(std::make_unique<SniMenuObject>(menu)) {
  RegisterSniDBusTypes();
  const auto contents = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                        QDBusConnection::ExportAllProperties;
  exported_ = bus_.registerObject(QLatin1String(kItemPath), item_.get(), contents) &&
              bus_.registerObject(QLatin1String(kMenuPath), menu_.get(), contents);
  // The one item of the process; should the name be taken, the connection's own name will do.
  service_ =
      QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
  ownsService_ = bus_.registerService(service_);
  if (!ownsService_) service_ = bus_.baseService();
}

StatusNotifierItem::~StatusNotifierItem() {
  // Fails only on a connection that is gone, and the name with it.
  if (ownsService_) (void)bus_.unregisterService(service_);
  bus_.unregisterObject(QLatin1String(kMenuPath));
  bus_.unregisterObject(QLatin1String(kItemPath));
}

void StatusNotifierItem::SetTip(const QString& tip, const QString& detail) {
  item_->SetTip(tip, detail);
}

QDBusPendingCall StatusNotifierItem::RegisterWithWatcher(int timeout) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(kWatcherService), QLatin1String(kWatcherPath), QLatin1String(kWatcherService),
      QStringLiteral("RegisterStatusNotifierItem"));
  call << service_;
  return bus_.asyncCall(call, timeout);
}

#include "StatusNotifierItem.moc"
