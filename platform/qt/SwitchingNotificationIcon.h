// SPDX-License-Identifier: MIT
#pragma once

// The notification icon as the program uses it: the one place that picks how the icon reaches
// the desktop. While a StatusNotifierWatcher with a host is on the session bus and has taken the
// program's own StatusNotifierItem, the item is the icon (registered again with every new owner
// of the watcher's name); otherwise, on X11, the XEmbed icon stands in. The XEmbed icon goes once
// the watcher has taken the item, so a slow host may show both for a moment. On Wayland with no
// watcher the item waits for one.
//
// Whatever the watcher or anything else on the bus does, nothing here waits for the bus: every
// question is asked without blocking, one at a time, and a flood of signals becomes at most one
// more question. A lost bus connection hands over to the XEmbed icon, and the item comes back
// once a bus is there again. What the icon is at, and what moves it: IconSwitch.h.

#include <QSet>
#include <QString>
#include <memory>
#include <string>

#include "platform/qt/IconSwitch.h"
#include "platform/qt/NotifyIcon.h"

class QDBusMessage;
class QObject;
class QTimer;
class XEmbedNotificationIcon;
class StatusNotifierItem;
class HostWatch;

class SwitchingNotificationIcon : public NotificationIcon {
 public:
  SwitchingNotificationIcon();
  ~SwitchingNotificationIcon() override;

  void Add(const QIcon& image, std::string_view tip, unsigned id, unsigned callbackMessage,
           Callback callback, TPopupMenu* menu) override;
  void Modify(std::string_view tip, std::string_view detail) override;
  void Delete() override;

  using Place = icon_switch::Place;
  Place Current() const { return state_.place; }

  // Asks the watcher again and moves the icon where it belongs once it answers. Calls while a
  // question is out become one more question after it.
  void Reconsider();
  // The watcher's name changed hands: whoever holds it now has not heard of the item, even a
  // connection that held it before.
  void WatcherChanged();

 private:
  // Moves the state, and acts on what changed.
  void Feed(icon_switch::Event event);
  void Act(const icon_switch::State& was);
  bool Connect();
  void CheckConnection();
  void Ask();
  void Answered(const QDBusMessage& reply);
  void Register();
  void Registered(const QDBusMessage& reply, unsigned owner);
  void ShowXEmbed();
  void TakeDown();
  void Report(std::intptr_t event);
  // One line on stderr for each kind of trouble, however often it happens.
  void Trouble(const QString& kind, const QString& text);
  // Says on stderr that the icon has nowhere to go yet, once until a tray or a watcher takes it.
  void SayNoNotificationAreaYet();

  QIcon image_;
  std::string tip_;
  std::string detail_;
  unsigned id_ = 0;
  unsigned callbackMessage_ = 0;
  Callback callback_;
  TPopupMenu* menu_ = nullptr;
  icon_switch::State state_;

  QString connection_;        // the name of the connection to the session bus, if any
  unsigned connections_ = 0;  // made since start; an answer on an earlier one is dropped
  QSet<QString> troubles_;
  bool saidNoArea_ = false;  // since a tray or a watcher last took the icon
  int timesSaidNoArea_ = 0;

  std::unique_ptr<QObject> context_;   // parent of all that answers; gone with the icon
  QTimer* askTimer_ = nullptr;         // the next question, spaced from the last
  QTimer* connectionTimer_ = nullptr;  // looks at the connection, and makes a new one once lost
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XEmbedNotificationIcon> xembed_;
  std::unique_ptr<HostWatch> watch_;
};
