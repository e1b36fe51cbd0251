// SPDX-License-Identifier: MIT
#include "service/Record.h"

#include "service/Words.h"

namespace svc {

std::optional<std::string> IndexName(long long code) {
  if (code == kNikkei225) return Utf8Of(jp::kNikkei225Name);
  if (code == kTopix) return Utf8Of(jp::kTopixName);
  return std::nullopt;
}

namespace {

std::string IsoOf(WallTime at) {
  // As the source's offset would show it; JST is what the service's sources give.
  return IsoJst(at);
}

}  // namespace

const Quote& Check(const Quote& q, WallTime now) {
  // Figures no exchange can show: a source that gives them has failed, whatever it says.
  if (q.price.Sign() <= 0)
    throw Transient("price " + q.price.Text() + " is not above 0", Failure::kRefused);
  if (q.previous_close.Sign() <= 0)
    throw Transient("previous_close " + q.previous_close.Text() + " is not above 0",
                    Failure::kRefused);
  if (q.volume && q.volume->Sign() < 0)
    throw Transient("volume " + q.volume->Text() + " is below 0", Failure::kRefused);
  if (q.time < JstAt(Day(std::chrono::year(2000) / 1 / 1), 0, 0))
    throw Transient("time " + IsoOf(q.time) + " is before 2000", Failure::kRefused);
  if (q.time > now + std::chrono::hours(24))
    throw Transient("time " + IsoOf(q.time) + " is more than a day ahead", Failure::kRefused);
  return q;
}

}  // namespace svc
