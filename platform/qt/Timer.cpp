// SPDX-License-Identifier: MIT
#include "platform/qt/Timer.h"

#include <QMetaObject>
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
  // Qt fires no timer again while its own timeout is on the stack, so the handler runs from the
  // event loop, where a box it opens lets the next tick through.
  if (tickPosted_) return;
  tickPosted_ = true;
  // Queued to an object of this thread, the call is posted and cannot fail.
  (void)QMetaObject::invokeMethod(
      timer_.get(),
      [this] {
        tickPosted_ = false;
        if (!timer_->isActive() || Application->Terminated() || Application->HandlersAtWork() > 0)
          return;
        Application->HandleEvent([this] { onTimer_(this); });
      },
      Qt::QueuedConnection);
}
