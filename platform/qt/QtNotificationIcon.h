// SPDX-License-Identifier: MIT
#pragma once

// The notification icon over QSystemTrayIcon, docked into XEmbed trays.

#include <QString>
#include <memory>

#include "platform/qt/NotifyIcon.h"

class QSystemTrayIcon;

class QtNotificationIcon : public NotificationIcon {
 public:
  QtNotificationIcon();
  ~QtNotificationIcon() override;

  void Add(const QIcon& image, std::string_view tip, unsigned id, unsigned callbackMessage,
           Callback callback, TPopupMenu* menu) override;
  void Modify(std::string_view tip) override;
  void Delete() override;

  QString ToolTip() const { return tip_; }
  // How often the tooltip went to Qt: an unchanged text is not sent again.
  int ToolTipUpdates() const { return toolTipUpdates_; }
  bool Visible() const { return shown_; }

 private:
  void Report(std::intptr_t event);

  std::unique_ptr<QSystemTrayIcon> icon_;
  Callback callback_;
  unsigned id_ = 0;
  unsigned callbackMessage_ = 0;
  QString tip_;
  bool shown_ = false;
  int toolTipUpdates_ = 0;
};

// Says on stderr that the icon has nowhere to go yet.
void SayNoNotificationAreaYet();

// The XEmbed icon window's own handling, which the application object calls for every event:
// tooltips show as plain text (Qt would render a tip that looks like markup as rich text), an
// open tooltip follows the tip, and so does the window's name (WM_NAME, _NET_WM_NAME), which
// is what trays that show no tooltips show. Returns true when it handled `event` itself.
class QObject;
class QEvent;
bool TrayIconWidgetEvent(QObject* receiver, QEvent* event);
