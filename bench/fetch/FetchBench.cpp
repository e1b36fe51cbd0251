// SPDX-License-Identifier: MIT
// Refresh cycles without the tray: fetch, scrape and compose, back to back, against the quote
// service that KABUTRAY_QUOTE_ORIGIN names (bench/fetch/measure starts the sample one).

#include <benchmark/benchmark.h>

#include <unicode/ucnv.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "quote/Charset.h"

#include "quote/Fetch.h"
#include "quote/TickerLine.h"
#include "quote/Yahoo.h"

namespace {

class SilentUi : public QuotePageUi {
 public:
  void ShowMessage(std::string_view) override {}
  CivilDate Today() override { return {2026, 12, 18}; }
};

void FetchAndScrape(benchmark::State& state, int code) {
  if (!std::getenv("KABUTRAY_QUOTE_ORIGIN")) {
    state.SkipWithError("KABUTRAY_QUOTE_ORIGIN is not set");
    return;
  }
  SilentUi ui;
  QuoteRecord record;
  std::string ticker_text;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = FetchQuotePage(code);
    bytes += page.size();
    ParseQuotePage(page, ui, record);
    ticker_text = ComposeTickerText(record, std::move(ticker_text));
    benchmark::DoNotOptimize(ticker_text);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The saved quote page as the sample service sends it: EUC-JP.
std::string EucJpPage() {
  std::ifstream file(KABU_QUOTE_PAGE, std::ios::binary);
  const std::string cp932((std::istreambuf_iterator<char>(file)), {});
  std::string out(cp932.size() * 2, '\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n =
      ucnv_convert("EUC-JP", "windows-31j", out.data(), static_cast<int32_t>(out.size()),
                   cp932.data(), static_cast<int32_t>(cp932.size()), &err);
  out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The client's share of a cycle without the network: the body to code page 932.
void DecodeBody(benchmark::State& state) {
  const std::string body = EucJpPage();
  if (body.empty()) {
    state.SkipWithError("cannot read " KABU_QUOTE_PAGE);
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(BodyToCp932(body, "text/html; charset=EUC-JP"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(DecodeBody)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(FetchAndScrape, nikkei, 998407)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
