// SPDX-License-Identifier: MIT
#include "platform/qt/NotifyIcon.h"

#include "platform/qt/SwitchingNotificationIcon.h"

namespace {
NotificationIconFactory& Factory() {
  // Built on the first call, so a factory can be set even during static initialization.
  static NotificationIconFactory factory;
  return factory;
}
}  // namespace

std::unique_ptr<NotificationIcon> MakeNotificationIcon() {
  if (Factory()) return Factory()();
  return std::make_unique<SwitchingNotificationIcon>();
}

// Affects only icons made afterwards; an empty factory brings the platform icon back.
void SetNotificationIconFactory(NotificationIconFactory factory) { Factory() = std::move(factory); }
