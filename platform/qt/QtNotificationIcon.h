// SPDX-License-Identifier: MIT
#pragma once

// The notification icon docked into XEmbed trays (the X11 system tray protocol), a window of its
// own. Not a QSystemTrayIcon: creating one, or asking QSystemTrayIcon::isSystemTrayAvailable(),
// makes Qt question the StatusNotifierWatcher on the session bus itself, blocking for up to 25 s,
// and may put Qt's own StatusNotifierItem on the bus beside the program's.

#include <QString>
#include <memory>

#include "platform/qt/NotifyIcon.h"

class TrayIconWindow;
class TrayManagerWatch;

class QtNotificationIcon : public NotificationIcon {
 public:
  QtNotificationIcon();
  ~QtNotificationIcon() override;

  void Add(const QIcon& image, std::string_view tip, unsigned id, unsigned callbackMessage,
           Callback callback, TPopupMenu* menu) override;
  void Modify(std::string_view tip) override;
  void Delete() override;

  QString ToolTip() const { return tip_; }
  // How often the tooltip went to the window: an unchanged text is not sent again.
  int ToolTipUpdates() const { return toolTipUpdates_; }
  bool Visible() const { return shown_; }

  // Whether an XEmbed tray owns the system tray selection of the screen now (an X request, no
  // D-Bus).
  static bool TrayIsThere();

 private:
  void Report(std::intptr_t event);
  // Docks a new window into the tray that is there now, if any.
  void Dock();
  void Undock();

  std::unique_ptr<TrayIconWindow> window_;
  std::unique_ptr<TrayManagerWatch> trays_;
  QIcon image_;
  Callback callback_;
  unsigned id_ = 0;
  unsigned callbackMessage_ = 0;
  QString tip_;
  bool shown_ = false;
  int toolTipUpdates_ = 0;
};

// Says on stderr that the icon has nowhere to go yet, once until NotificationAreaFound: a
// tray or a watcher has taken it.
void SayNoNotificationAreaYet();
void NotificationAreaFound();
