// SPDX-License-Identifier: MIT
#pragma once

// The notification icon docked into XEmbed trays (the X11 system tray protocol), a window of its
// own. Not a QSystemTrayIcon: creating one, or asking QSystemTrayIcon::isSystemTrayAvailable(),
// makes Qt question the StatusNotifierWatcher on the session bus itself, blocking for up to 25 s,
// and may put Qt's own StatusNotifierItem on the bus beside the program's.

#include <QString>
#include <functional>
#include <memory>

#include "platform/qt/NotifyIcon.h"

class TrayIconWindow;
class TrayManagerWatch;

class XEmbedNotificationIcon : public NotificationIcon {
 public:
  // `docked` runs whenever the icon's window goes to a tray that has come.
  explicit XEmbedNotificationIcon(std::function<void()> docked = {});
  ~XEmbedNotificationIcon() override;

  void Add(const QIcon& image, std::string_view tip, unsigned id, unsigned callbackMessage,
           Callback callback, TPopupMenu* menu) override;
  void Modify(std::string_view tip, std::string_view detail) override;
  void Delete() override;

  QString ToolTip() const { return tip_; }
  QString ToolTipDetail() const { return detail_; }
  // How often the tooltip went to the window: an unchanged text is not sent again.
  int ToolTipUpdates() const { return toolTipUpdates_; }
  bool Visible() const { return shown_; }
  // Whether a tray was there to take the window when the icon last went up or a tray came.
  bool Docked() const { return window_ != nullptr; }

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
  std::function<void()> docked_;
  QIcon image_;
  Callback callback_;
  unsigned id_ = 0;
  unsigned callbackMessage_ = 0;
  QString tip_;
  QString detail_;
  bool shown_ = false;
  int toolTipUpdates_ = 0;
};
