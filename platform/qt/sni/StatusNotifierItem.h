// SPDX-License-Identifier: MIT
#pragma once

// The program's own StatusNotifierItem with its com.canonical.dbusmenu menu, over Qt D-Bus. It
// publishes the tip as the tooltip title and as the label beside the icon (XAyatanaLabel, which
// GNOME's AppIndicator extension shows and which Qt's own item lacks), and it can register again
// with every watcher that comes along.

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TPopupMenu;
class SniItemObject;
class SniMenuObject;

class StatusNotifierItem {
 public:
  // Gets WM_RBUTTONDOWN and kin for what the host reports.
  using Press = std::function<void(std::intptr_t)>;

  // Puts the item and `menu` on `bus` (service org.kde.StatusNotifierItem-PID-1, object
  // /StatusNotifierItem, menu /MenuBar); no watcher is told yet.
  StatusNotifierItem(QDBusConnection bus, const QIcon& image, const QString& tip,
                     const QString& detail, TPopupMenu* menu, Press press);
  // Takes the item off the bus: watchers and hosts see its name go.
  ~StatusNotifierItem();

  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The tooltip title and the label (`tip`) and the tooltip's body (`detail`), with NewToolTip
  // and XAyatanaNewLabel.
  void SetTip(const QString& tip, const QString& detail);
  // RegisterStatusNotifierItem with the watcher that is there now; the answer says whether the
  // watcher took the item.
  QDBusPendingCall RegisterWithWatcher(int timeout);

  QString Service() const { return service_; }
  // Whether the item and its menu are on the bus: a watcher is told of no item that is not.
  bool Exported() const { return exported_; }

 private:
  QDBusConnection bus_;
  QString service_;
  bool ownsService_ = false;
  bool exported_ = false;
  std::unique_ptr<SniItemObject> item_;
  std::unique_ptr<SniMenuObject> menu_;
};

inline constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
