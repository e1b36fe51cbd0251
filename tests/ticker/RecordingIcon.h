// SPDX-License-Identifier: MIT
#pragma once

// Stands in for the notification icon and keeps what the form asked of it.

#include <string>
#include <vector>

#include "platform/qt/NotifyIcon.h"

struct IconLog {
  std::vector<std::string> tips;     // the tip of every Add and Modify, in order
  std::vector<std::string> details;  // the detail of each, in the same order ("" for Add)
  int adds = 0;
  int deletes = 0;
  unsigned id = 0;
  unsigned callbackMessage = 0;
  TPopupMenu* menu = nullptr;
  NotificationIcon::Callback callback;
};

class RecordingIcon : public NotificationIcon {
 public:
  explicit RecordingIcon(IconLog& log) : log_(log) {}

  void Add(const QIcon&, std::string_view tip, unsigned id, unsigned callbackMessage,
           Callback callback, TPopupMenu* menu) override {
    ++log_.adds;
    log_.tips.emplace_back(tip);
    log_.details.emplace_back();
    log_.id = id;
    log_.callbackMessage = callbackMessage;
    log_.callback = std::move(callback);
    log_.menu = menu;
  }
  void Modify(std::string_view tip, std::string_view detail) override {
    log_.tips.emplace_back(tip);
    log_.details.emplace_back(detail);
  }
  void Delete() override { ++log_.deletes; }

 private:
  IconLog& log_;
};
