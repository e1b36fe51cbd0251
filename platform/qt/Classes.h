// SPDX-License-Identifier: MIT
#pragma once

// Shapes shared by every component of the form library stand-in.

#include <cstdint>
#include <functional>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A message for a form: the notification icon delivers its callbacks this way.
struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

// What an icon callback carries in LParam.
inline constexpr std::intptr_t WM_LBUTTONDOWN = 513;
inline constexpr std::intptr_t WM_LBUTTONDBLCLK = 515;
inline constexpr std::intptr_t WM_RBUTTONDOWN = 516;
inline constexpr std::intptr_t WM_MBUTTONDOWN = 519;

struct TPoint {
  int x = 0;
  int y = 0;
};

// The pointer position in screen coordinates.
TPoint GetCursorPos();
