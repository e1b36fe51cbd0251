// SPDX-License-Identifier: MIT
#pragma once

// The form's one notification-area icon.

#include <QIcon>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/qt/Classes.h"

class TPopupMenu;

class NotificationIcon {
 public:
  // Gets TMessage{callbackMessage, id, WM_RBUTTONDOWN and kin}.
  using Callback = std::function<void(TMessage&)>;

  virtual ~NotificationIcon() = default;

  // Puts the icon up. `menu` is handed to hosts that open an icon's menu themselves (the
  // StatusNotifierItem ones); the callback still reports every press.
  virtual void Add(const QIcon& image, std::string_view tip, unsigned id, unsigned callbackMessage,
                   Callback callback, TPopupMenu* menu) = 0;
  // Replaces the tooltip; nothing happens once the icon is down (docs/ARCHITECTURE.md).
  // `detail` (empty for none) is a further line where the host offers one: the body of a
  // StatusNotifierItem's tooltip, the second line of the XEmbed icon's tooltip. The tip alone
  // names the window and makes the label.
  virtual void Modify(std::string_view tip, std::string_view detail) = 0;
  virtual void Delete() = 0;
};

// The icon of the platform, or whatever the factory set by a test makes.
std::unique_ptr<NotificationIcon> MakeNotificationIcon();
using NotificationIconFactory = std::function<std::unique_ptr<NotificationIcon>()>;
void SetNotificationIconFactory(NotificationIconFactory factory);
