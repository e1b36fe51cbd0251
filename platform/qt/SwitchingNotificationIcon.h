// SPDX-License-Identifier: MIT
#pragma once

// The notification icon as the program uses it: the one place that picks how the icon reaches
// the desktop. While a StatusNotifierWatcher with a host is on the session bus, the program's
// own StatusNotifierItem is registered with it (again after every restart of the watcher);
// while none is, on X11, the XEmbed icon stands in, and it goes when a host comes. Never both.
// On Wayland with no watcher the item waits for one.

#include <QString>
#include <memory>
#include <string>

#include "platform/qt/NotifyIcon.h"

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

  // Undecided from Add until the watcher first answers.
  enum class Path { Undecided, None, StatusNotifierItem, XEmbed };
  Path Current() const { return path_; }

  // Asks the watcher again and moves the icon where it belongs once it answers.
  void Reconsider();

 private:
  void Report(std::intptr_t event);
  // Puts the icon where it belongs, now that the watcher has said whether a host is there.
  void MoveIcon(bool hostIsThere);

  QIcon image_;
  std::string tip_;
  unsigned id_ = 0;
  unsigned callbackMessage_ = 0;
  Callback callback_;
  TPopupMenu* menu_ = nullptr;
  bool shown_ = false;
  Path path_ = Path::None;
  unsigned questions_ = 0;  // asked of the watcher since start; only the latest answer counts
  QString registeredWith_;  // the watcher's unique name the item last registered with
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<QtNotificationIcon> xembed_;
  std::unique_ptr<HostWatch> watch_;
};
