// SPDX-License-Identifier: MIT
#pragma once

// The notification icon as the program uses it: the one place that picks how the icon reaches
// the desktop. While a StatusNotifierWatcher with a host is on the session bus and has taken the
// program's own StatusNotifierItem, the item is the icon (registered again with every new owner
// of the watcher's name); otherwise, on X11, the XEmbed icon stands in. Never both. On Wayland
// with no watcher the item waits for one.
//
// Whatever the watcher or anything else on the bus does, nothing here waits for the bus: every
// question is asked without blocking, one at a time, and a flood of signals becomes at most one
// more question. A lost bus connection hands over to the XEmbed icon, and the item comes back
// once a bus is there again.

#include <QSet>
#include <QString>
#include <memory>
#include <string>

#include "platform/qt/NotifyIcon.h"

class QDBusMessage;
class QObject;
class QTimer;
class QtNotificationIcon;
class StatusNotifierItem;
class HostWatch;

class SwitchingNotificationIcon : public NotificationIcon {
 public:
  SwitchingNotificationIcon();
  ~SwitchingNotificationIcon() override;

  void Add(const QIcon& image, std::string_view tip, unsigned id, unsigned callbackMessage,
           Callback callback, TPopupMenu* menu) override;
  void Modify(std::string_view tip) override;
  void Delete() override;

  // Undecided from Add until the watcher first answers, or a short while has passed.
  enum class Path { Undecided, None, StatusNotifierItem, XEmbed };
  Path Current() const { return path_; }

  // Asks the watcher again and moves the icon where it belongs once it answers. Calls while a
  // question is out become one more question after it.
  void Reconsider();
  // The watcher's name changed hands: whoever holds it now has not heard of the item, even a
  // connection that held it before.
  void WatcherChanged();

 private:
  bool Connect();
  void CheckConnection();
  void Ask();
  void Answered(const QDBusMessage& reply);
  void Register();
  void Registered(const QDBusMessage& reply, unsigned watcher);
  // Puts the icon where it belongs when no host has the item.
  void StandIn();
  void Report(std::intptr_t event);
  // One line on stderr for each kind of trouble, however often it happens.
  void Trouble(const QString& kind, const QString& text);

  QIcon image_;
  std::string tip_;
  unsigned id_ = 0;
  unsigned callbackMessage_ = 0;
  Callback callback_;
  TPopupMenu* menu_ = nullptr;
  bool shown_ = false;
  Path path_ = Path::None;

  QString connection_;           // the name of the connection to the session bus, if any
  unsigned connections_ = 0;     // made since start
  bool asking_ = false;          // a question about the host is out
  bool askAgain_ = false;        // something changed while it was out
  bool hostThere_ = false;       // what the watcher said last
  bool registering_ = false;     // a registration is out
  unsigned watcher_ = 0;         // owners the watcher's name has had, "none" among them
  unsigned registeredWith_ = 0;  // the owner that took the item; 0 for none
  QSet<QString> troubles_;

  std::unique_ptr<QObject> context_;   // parent of all that answers; gone with the icon
  QTimer* askTimer_ = nullptr;         // the next question, spaced from the last
  QTimer* connectionTimer_ = nullptr;  // looks at the connection, and makes a new one once lost
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<QtNotificationIcon> xembed_;
  std::unique_ptr<HostWatch> watch_;
};
