// SPDX-License-Identifier: MIT
// kabuquote: the tray's quote source on the command line, for status bars and scripts.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "cli/TerminalText.h"
#include "platform/ErrorReport.h"
#include "platform/Exception.h"
#include "platform/StrToInt.h"
#include "quote/Fetch.h"
#include "quote/FetchSettings.h"
#include "quote/QuoteRecord.h"
#include "quote/TickerLine.h"
#include "quote/Yahoo.h"
#include "text/Cp932.h"

namespace {

constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFetchFailed = 3;
constexpr int kExitOutputFailed = 4;
constexpr int kExitSourceFailing = 5;
constexpr int kExitNoQuoteYet = 6;

int ExitStatusOf(const QuoteUnavailable& why) {
  return why.WhyNot() == QuoteUnavailable::Reason::SourceFailing ? kExitSourceFailing
                                                                 : kExitNoQuoteYet;
}

// A write to stdout that failed or fell short: the output is lost, so kabuquote ends. what() is
// the system's text for the error number.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(int error) : std::runtime_error(std::strerror(error)) {}
};

// The program's two streams, in the locale's character set.
class Terminal {
 public:
  explicit Terminal(LocaleCharset charset) : charset_(std::move(charset)) {}
  const LocaleCharset& Charset() const { return charset_; }

  // UTF-8 text to stdout, flushed at once: a bar reading a pipe gets every cycle as it comes, and
  // a lost write is known before the next cycle. JSON stays UTF-8, as JSON must be.
  void Print(std::string_view utf8, bool keep_utf8 = false) const {
    const std::string bytes = keep_utf8 ? std::string(utf8) : charset_.FromUtf8(utf8);
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout))
      throw OutputError{errno != 0 ? errno : EIO};
  }

  // Raises OutputError when stdout is a pipe whose reader has gone. Cycles that print nothing
  // (failed fetches) would otherwise never find out, and a bar's watcher would outlive the bar.
  void CheckReader() const {
    pollfd out{STDOUT_FILENO, 0, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0) throw OutputError{EPIPE};
  }

  // One line on stderr. The text may come from a page or the environment, so it loses its
  // control characters on the way.
  void Complain(std::string_view utf8) const {
    const std::string line = charset_.FromUtf8(ReplaceControls(utf8)) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);  // nowhere left to report a failure
  }

  // A failure as the tray's error report words it (code page 932).
  void ReportError(std::string_view message) const {
    Complain(Cp932ToUtf8(ErrorReportText(message)));
  }

 private:
  LocaleCharset charset_;
};

// Where the tray shows a message box, a terminal gets a line on stderr.
class TerminalUi : public QuotePageUi {
 public:
  explicit TerminalUi(const Terminal& terminal) : terminal_(terminal) {}
  void ShowMessage(std::string_view text) override { terminal_.Complain(Cp932ToUtf8(text)); }
  CivilDate Today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

 private:
  const Terminal& terminal_;
};

struct Cycles {
  Cycles(const Terminal& out, OutputFormat chosen, bool every_cycle)
      : terminal(out), format(chosen), watch(every_cycle), ui(out) {}

  const Terminal& terminal;
  OutputFormat format;
  bool watch;
  TerminalUi ui;
  std::string ticker_text;
  std::string notice;  // the service's line beside the last page
  bool last_not_found = false;

  void Run(const std::string& page) {
    Scrape(page);
    if (watch) Print();
  }
  void Scrape(const std::string& page) {
    last_not_found = !ParseQuotePage(page, ui, QuoteValues);
    ticker_text = ComposeTickerText(QuoteValues, std::move(ticker_text));
  }
  // A fetched page, with the service's notice beside it: said on stderr when it is new (a
  // quote left old by failing requests, made-up sample prices), carried in JSON each time. A
  // page with no price that is no not-found page (an empty body, a server that is no quote
  // service) prints nothing and says so, as a failed fetch does. False for such a page.
  bool RunFetched(const std::string& page, std::string said, int code) {
    Scrape(page);
    if (!last_not_found && QuoteValues[qfPrice].empty()) {
      terminal.Complain("kabuquote: the answer for " + std::to_string(code) +
                        " holds no quote (the page has no price)");
      return false;
    }
    if (!said.empty() && said != notice) terminal.Complain("kabuquote: " + Cp932ToUtf8(said));
    notice = std::move(said);
    if (watch) Print();
    return true;
  }
  void Print() const {
    terminal.Print(FormatReport(format, QuoteValues, ticker_text, notice),
                   format == OutputFormat::Json);
  }
};

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A saved page, bounded as a fetched body is: at most the bound and one byte more are read, so a
// huge file, /dev/zero or an endless pipe fails instead of filling the memory.
std::string ReadPage(const std::string& name) {
  auto fail = [&] { return FileError{"cannot read '" + name + "': " + std::strerror(errno)}; };
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail();
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  std::string bytes;
  char chunk[1 << 16];
  while (bytes.size() <= kMaxQuotePageBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxQuotePageBytes + 1 - bytes.size());
    const ssize_t n = read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail();
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  throw FileError{"'" + name + "' has more than " +
                  std::to_string(kMaxQuotePageBytes / (1024 * 1024)) +
                  " MiB, the most a quote page may have"};
}

// Each page is read when its cycle comes, so only one is held at a time.
int RunPages(const Options& options, const Terminal& terminal) {
  Cycles cycles{terminal, options.format, options.watch};
  for (const std::string& name : options.pages) cycles.Run(ReadPage(name));
  if (!options.watch) cycles.Print();
  return cycles.last_not_found ? kExitNotFound : 0;
}

// Fetching mode: one refresh cycle, or one a second with --watch, on the code as the tray
// converts it. A code that is no integer can never become one here, so it ends the program at
// once, watching or not.
int RunFetch(const Options& options, const Terminal& terminal) {
  int code = 0;
  try {
    code = StrToInt(options.code ? terminal.Charset().ToCp932(*options.code) : kFirstStockCode);
  } catch (const EConvertError& error) {
    terminal.ReportError(error.Message());
    return kExitUsage;
  } catch (const LocaleTextError& error) {
    terminal.Complain(std::string("kabuquote: ") + error.what());
    return kExitUsage;
  }
  Cycles cycles{terminal, options.format, options.watch};
  std::string notice;
  if (!options.watch) {
    try {
      const std::string page = FetchQuotePage(code, &notice);
      if (!cycles.RunFetched(page, notice, code)) return kExitFetchFailed;
    } catch (const QuoteUnavailable& why) {
      terminal.ReportError(why.what());
      return ExitStatusOf(why);
    } catch (const QuoteFetchError& error) {
      terminal.ReportError(error.what());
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
      const std::string page = FetchQuotePage(code, &notice);
      cycles.RunFetched(page, notice, code);
    } catch (const QuoteFetchError& error) {
      terminal.ReportError(error.what());
    }
    terminal.CheckReader();
    next += std::chrono::seconds(1);
    if (next < Clock::now()) next = Clock::now();
    std::this_thread::sleep_until(next);
  }
}

// A closed standard stream would let the next open file or socket take its number, and the
// output would go there. Each closed one gets /dev/null in its place; stdout gets it read-only,
// so that writing still fails as on a closed descriptor.
void HoldStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (held != fd && held >= 0) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardStreams();
  // A reader that went away is an error to report (EPIPE), not a signal that ends us silently.
  std::signal(SIGPIPE, SIG_IGN);
  const Terminal terminal(LocaleCharset::FromEnvironment());
  // The system's words (strerror) in the user's language; they come in the locale's set, which
  // every path of them to the terminal converts from.
  std::setlocale(LC_MESSAGES, "");
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      terminal.Print(HelpText());
      return 0;
    }
    if (!options.pages.empty()) return RunPages(options, terminal);
    return RunFetch(options, terminal);
  } catch (const UsageError& error) {
    // These messages repeat the command line, which is in the locale's set.
    terminal.Complain(terminal.Charset().ToUtf8(std::string("kabuquote: ") + error.what()));
    terminal.Complain("Try 'kabuquote --help' for more information.");
    return kExitUsage;
  } catch (const FileError& error) {
    terminal.Complain(terminal.Charset().ToUtf8(std::string("kabuquote: ") + error.what()));
    return kExitUsage;
  } catch (const OutputError& error) {
    terminal.Complain("kabuquote: writing the output failed: " +
                      terminal.Charset().ToUtf8(error.what()));
    return kExitOutputFailed;
  }
}
