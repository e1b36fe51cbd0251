// SPDX-License-Identifier: MIT
#pragma once

// A timer that ticks on the GUI thread. Which ticks run and which are dropped:
// docs/ARCHITECTURE.md, "What runs where".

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
