// SPDX-License-Identifier: MIT
#include "platform/qt/Timer.h"

#include <QTimer>

#include "platform/qt/Application.h"

TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
}

TTimer::~TTimer() { timer_->stop(); }

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Arm();
}

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  Arm();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Arm();
}

void TTimer::Arm() {
  if (enabled_ && onTimer_ && interval_ > 0)
    timer_->start(interval_);
  else
    timer_->stop();
}

void TTimer::Tick() {
  if (ticking_) return;
  ticking_ = true;
  Application->HandleEvent([this] { onTimer_(this); });
  ticking_ = false;
}
