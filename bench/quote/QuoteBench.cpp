// SPDX-License-Identifier: MIT
// The text search against glibc memmem on a realistic quote page, the search on its worst input,
// and a whole scrape of the page.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quote/TextSearch.h"
#include "quote/Yahoo.h"
#include "text/Literals.h"

namespace {

std::string ReadPage() {
  std::ifstream in(KABU_QUOTE_PAGE, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " KABU_QUOTE_PAGE);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& Page() {
  static const std::string page = ReadPage();
  return page;
}

struct Marker {
  const char* name;
  std::string_view bytes;
};

// Every marker the scraper looks for in the page itself (start markers, and the end markers it
// looks for in the rest of the page), in code page 932.
constexpr Marker kPageMarkers[] = {
    {"NotFound", cp932::kNotFound},
    {"PriceHead", cp932::kPriceHead},
    {"PriceCell", cp932::kPriceCell},
    {"OpenCell", cp932::kOpenCell},
    {"HighCell", cp932::kHighCell},
    {"LowCell", cp932::kLowCell},
    {"VolumeCell", cp932::kVolumeCell},
    {"ChangeCell", cp932::kChangeCell},
    {"PrevCloseCell", cp932::kPrevCloseCell},
    {"NameCell", "<td align=right>&nbsp;<b>"},
    {"MarketStart", cp932::kMarketStart},
    {"MarketEnd", cp932::kMarketEnd},
    {"TradingUnitCell", cp932::kTradingUnitCell},
    {"Shares", cp932::kShares},
    {"CellEnd", "</td>"},
    {"ChangeCellEnd", "/td>"},
    {"BoldEnd", "</b>"},
};

void TextPosOnPage(benchmark::State& state, std::string_view marker) {
  const std::string& page = Page();
  for (auto _ : state) benchmark::DoNotOptimize(TextPos(marker, page));
  state.SetLabel("at " + std::to_string(TextPos(marker, page)));
}

void MemmemOnPage(benchmark::State& state, std::string_view marker) {
  const std::string& page = Page();
  for (auto _ : state)
    benchmark::DoNotOptimize(memmem(page.data(), page.size(), marker.data(), marker.size()));
  const void* hit = memmem(page.data(), page.size(), marker.data(), marker.size());
  state.SetLabel("at " + std::to_string(hit ? static_cast<const char*>(hit) - page.data() + 1 : 0));
}

// 1 MiB of lead bytes, 81 82 repeated: 82 81 occurs at every odd offset, always from a second
// byte, so every one of the half million candidates is rejected.
void TextPosLeadBytes(benchmark::State& state) {
  std::string text;
  text.reserve(1 << 20);
  while (text.size() < (1 << 20)) text += "\x81\x82";
  for (auto _ : state) benchmark::DoNotOptimize(TextPos("\x82\x81", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(TextPosLeadBytes)->Name("TextPos_leadbytes")->Unit(benchmark::kMillisecond);

class FixedDateUi : public QuotePageUi {
 public:
  void ShowMessage(std::string_view) override {}
  CivilDate Today() override { return {2008, 6, 4}; }
};

void ParseQuotePageOnPage(benchmark::State& state) {
  const std::string& page = Page();
  FixedDateUi ui;
  QuoteRecord record;
  for (auto _ : state) benchmark::DoNotOptimize(ParseQuotePage(page, ui, record));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(page.size()));
}
BENCHMARK(ParseQuotePageOnPage)->Name("ParseQuotePage_page");

// Each marker's TextPos case is registered right before its memmem case, so the two run under
// the same conditions.
const bool kRegistered = [] {
  for (const Marker& m : kPageMarkers) {
    benchmark::RegisterBenchmark((std::string("TextPos_page/") + m.name).c_str(), TextPosOnPage,
                                 m.bytes);
    benchmark::RegisterBenchmark((std::string("memmem_page/") + m.name).c_str(), MemmemOnPage,
                                 m.bytes);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
