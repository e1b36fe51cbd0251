// SPDX-License-Identifier: MIT
// The configuration file's text: every line read and every value checked as the service does,
// and the problem, if any, made into the one line a client reads.

#include <cstdint>
#include <string>

#include "service/Render.h"
#include "service/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto problem = svc::ConfigTextProblem(std::string(reinterpret_cast<const char*>(data), size),
                                        "/fuzz/quote-service.conf");
  if (problem) (void)svc::MessageLine(*problem);
  return 0;
}
