// SPDX-License-Identifier: MIT
#pragma once

// A timer that ticks on the GUI thread. Missed ticks are not made up. A tick that falls due while
// an event handler is at work (a refresh in its fetch, its scrape or the message processing
// after them) is dropped; one that falls due while every handler on the stack waits for the user
// in a box or dialog runs, so one refresh's error report holds back none of the next. Boxes come
// one at a time (Dialogs.h), which keeps the nesting to one refresh per box or dialog open.

#include <memory>

#include "platform/qt/Classes.h"

class QTimer;

class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;

  // The timer runs while it is enabled, has a handler and a positive interval.
  void SetOnTimer(TNotifyEvent handler);
  void SetInterval(int milliseconds);
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  bool Enabled() const { return enabled_; }

 private:
  void Arm();
  void Tick();

  std::unique_ptr<QTimer> timer_;
  TNotifyEvent onTimer_;
  int interval_ = 1000;
  bool enabled_ = true;
  bool tickPosted_ = false;
};
