// SPDX-License-Identifier: MIT
// A web source's answer, as untrusted bytes: yahoo's chart JSON (KABU_FUZZ_SOURCE yahoo) or
// J-Quants' bars (jquants), through the source's own reading, the record's check and the page's
// rendering. Whatever the bytes, a quote or a failure, never a crash or a hang.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/service/Fuzzers.h"
#include "service/Render.h"
#include "service/Sources.h"

#ifndef KABU_FUZZ_SOURCE
#define KABU_FUZZ_SOURCE "yahoo"
#endif

namespace {

std::string key_path;

void RemoveKey() { unlink(key_path.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string key = [] {
    // J-Quants reads its key from a private file.
    std::string path = "/tmp/kabu-fuzz-key-" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("fuzz-key\n", f);
    std::fclose(f);
    chmod(path.c_str(), 0600);
    key_path = path;
    std::atexit(RemoveKey);
    return path;
  }();
  svc::Settings s;
  s.source = KABU_FUZZ_SOURCE;
  s.api_key_file = key;
  s.stand_in = 998405;
  svc::SystemClock clock;
  auto source = svc::MakeSource(
      s, clock,
      std::make_unique<BytesClient>(std::string(reinterpret_cast<const char*>(data), size)));
  for (long long code : {7203LL, 998407LL, 998405LL}) {
    try {
      svc::Quote q = svc::Check(source->Fetch(code), clock.Now());
      (void)svc::QuotePage(q, svc::JstDay(clock.Now()));
    } catch (const svc::Failure&) {
    }
  }
  return 0;
}
