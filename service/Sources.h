// SPDX-License-Identifier: MIT
#pragma once

// The quote sources, each built the same way from the settings: yahoo (Yahoo Finance's chart
// endpoint), jquants (J-Quants API v2 with the user's key), command (a program of the user's)
// and sample (made-up prices for the demo and tests, with its controls in itself).

#include <memory>

#include "service/Cache.h"
#include "service/Settings.h"
#include "service/Upstream.h"

namespace svc {

// The source the settings name, with its own defaults filled into `settings` where they left
// them unset.
std::unique_ptr<Source> MakeSource(Settings& settings, Clock& clock,
                                   std::unique_ptr<Client> client = nullptr);

// A command program's output as a quote, or the failure naming what is wrong with it.
Quote CommandQuote(long long code, const std::string& program, const std::string& output);

// `text` without `key`, in any case, plain or percent-encoded.
std::string RedactKey(const std::string& key, std::string text);

// The sample's controls, for /_stats and /_control.
class SampleControls {
 public:
  virtual ~SampleControls() = default;
  virtual bool Closed() = 0;
  virtual void SetClosed(bool closed) = 0;
};

}  // namespace svc
