// SPDX-License-Identifier: MIT
// What a command source's program prints, as untrusted bytes: its reading, the record's check
// and the page's rendering.

#include <cstdint>
#include <string>

#include "service/Render.h"
#include "service/Sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  svc::SystemClock clock;
  try {
    svc::Quote q = svc::Check(
        svc::CommandQuote(7203, "fuzz", std::string(reinterpret_cast<const char*>(data), size)),
        clock.Now());
    (void)svc::QuotePage(q, svc::JstDay(clock.Now()));
  } catch (const svc::Failure&) {
  }
  return 0;
}
