// SPDX-License-Identifier: MIT
// kabuquote: the tray's quote source on the command line, for status bars and scripts.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "platform/ErrorReport.h"
#include "platform/Exception.h"
#include "platform/StrToInt.h"
#include "quote/Cp932.h"
#include "quote/TickerLine.h"
#include "quote/Yahoo.h"

namespace {

constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFetchFailed = 3;

// A failure as the tray's error report words it, on stderr.
void ReportError(std::string_view message) {
  std::cerr << Cp932ToUtf8(ErrorReportText(message)) << std::endl;
}

// Where the tray shows a message box, a terminal gets a line on stderr.
class TerminalUi : public QuotePageUi {
 public:
  void ShowMessage(std::string_view text) override { std::cerr << Cp932ToUtf8(text) << std::endl; }
  CivilDate Today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

struct Cycles {
  OutputFormat format;
  bool watch;
  TerminalUi ui;
  std::string ticker_text;
  bool last_not_found = false;

  void Run(const std::string& page) {
    last_not_found = !ParseQuotePage(page, ui);
    ticker_text = ComposeTickerText(QuoteValues, std::move(ticker_text));
    if (watch) Print();
  }
  void Print() const { std::cout << FormatReport(format, QuoteValues, ticker_text) << std::flush; }
};

struct FileError {
  std::string message;
};

std::string ReadFile(const std::string& name) {
  auto fail = [&] { return FileError{"cannot read '" + name + "': " + std::strerror(errno)}; };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), std::fclose);
  if (!file) throw fail();
  std::string bytes;
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, n);
  if (std::ferror(file.get())) throw fail();
  return bytes;
}

int RunPages(const Options& options) {
  // Read every page first: a missing file fails before anything is printed.
  std::vector<std::string> pages;
  for (const std::string& name : options.pages) pages.push_back(ReadFile(name));
  Cycles cycles{options.format, options.watch, {}, {}};
  for (const std::string& page : pages) cycles.Run(page);
  if (!options.watch) cycles.Print();
  return cycles.last_not_found ? kExitNotFound : 0;
}

// Fetching mode: one refresh cycle, or one a second with --watch, on the code as the tray
// converts it. A code that is no integer can never become one here, so it ends the program at
// once, watching or not.
int RunFetch(const Options& options) {
  const std::string code_text = options.code.value_or("998407");
  int code = 0;
  try {
    code = StrToInt(code_text);
  } catch (const EConvertError& error) {
    ReportError(error.Message());
    return kExitUsage;
  }
  Cycles cycles{options.format, options.watch, {}, {}};
  if (!options.watch) {
    try {
      cycles.Run(FetchQuotePage(code));
    } catch (const QuoteFetchError& error) {
      ReportError(error.what());
      return kExitFetchFailed;
    }
    cycles.Print();
    return cycles.last_not_found ? kExitNotFound : 0;
  }
  // Like the tray's timer: a cycle a second, missed ticks not made up, failures reported while
  // the loop goes on.
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now();
  for (;;) {
    try {
      cycles.Run(FetchQuotePage(code));
    } catch (const QuoteFetchError& error) {
      ReportError(error.what());
    }
    next += std::chrono::seconds(1);
    if (next < Clock::now()) next = Clock::now();
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::cout << HelpText();
      return 0;
    }
    if (!options.pages.empty()) return RunPages(options);
    return RunFetch(options);
  } catch (const UsageError& error) {
    std::cerr << "kabuquote: " << error.message
              << "\nTry 'kabuquote --help' for more information.\n";
    return kExitUsage;
  } catch (const FileError& error) {
    std::cerr << "kabuquote: " << error.message << '\n';
    return kExitUsage;
  }
}
