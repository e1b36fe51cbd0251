// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "platform/qt/Dialogs.h"

// What the code entry makes of a confirmed code (code page 932). An input method leaves digits,
// spaces and signs in their full-width forms (７２０３); those become the ASCII characters, and
// everything else stays as typed, so the code is then what the refresh cycle's strict
// conversion reads. A code it could not read is refused, with the reason naming the code as
// typed. The empty text is accepted: it keeps the code in force.
InputVerdict CheckStockCode(std::string_view typed);
