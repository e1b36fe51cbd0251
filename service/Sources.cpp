// SPDX-License-Identifier: MIT
#include "service/Sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "service/Files.h"
#include "service/Render.h"
#include "service/SourcePaces.h"
#include "service/Upstream.h"
#include "service/Words.h"

// Gets the quote of one code from one of four places: Yahoo's chart API, the J-Quants API, a
// program of the user's, or made-up prices. MakeSource picks the class by the source setting and
// fills in the pace the user left open. Fetch then returns a filled Quote or throws: NotFound for
// a code the source does not have, Transient for an answer it cannot use, Failure for a rate limit
// or a lasting problem. The two network classes read JSON got through a Client. Runs of the user's
// program share one locked set of process ids, by which leftover helpers are told from programs
// still at work.
extern char** environ;

namespace svc {
namespace {

// --- yahoo ---------------------------------------------------------------------------------

class Yahoo : public Source {
 public:
  Yahoo(const Settings& s, std::unique_ptr<Client> client)
      : client_(client ? std::move(client)
                       : std::make_unique<Client>(kUserAgent, s.proxy, s.upstream_timeout)) {
    name = "yahoo";
    delay = "about 20 minutes late";
    terms = "unofficial; the provider means the data for personal use only";
    refresh = kYahooPace.refresh;
    rate_limit = kYahooPace.rate_limit;
    market_lag = 30 * 60.0;
    // Fetch writes its URL with the public host and then swaps the origin for this address, so the
    // setting replaces scheme, host and port but not the path.
    address = s.upstream.value_or("https://query1.finance.yahoo.com");
  }

  // Must accept the same codes as the choice of symbol in Fetch: the two indices and 1000 to 9999.
  bool Unknown(long long code) override {
    return code != kNikkei225 && code != kTopix && (code < 1000 || code > 9999);
  }

  // Sorts the HTTP status first, then the chart's own error, then reads the first result. Price,
  // previous close and time are needed for a quote; name, open, high, low and volume may stay
  // empty.
  Quote Fetch(long long code) override {
    std::string symbol;
    if (code == kNikkei225)
      symbol = "^N225";
    else if (code == kTopix)
      symbol = "^TOPX";
    else if (code >= 1000 && code <= 9999)
      symbol = std::to_string(code) + ".T";
    else
      throw NotFound("no Tokyo symbol for " + std::to_string(code));
    // previousClose comes only with an intraday range.
    std::string url = ReplaceOrigin("https://query1.finance.yahoo.com/v8/finance/chart/" +
                                        PercentEncode(symbol) + "?range=1d&interval=5m",
                                    address);
    Answer answer = client_->Get(url);
    // Kept apart from the other bad statuses so that the server's wish for when to retry travels
    // with the failure.
    if (answer.status == 429)
      throw Failure(Failure::kRateLimited, answer.Describe(), answer.RetryAfter());
    // A 404 goes on, because its body is still expected to hold a chart object. One without it
    // ends as Transient below, not as NotFound.
    if (answer.status != 200 && answer.status != 404) throw Transient(answer.Describe());
    Json top = answer.ToJson();
    const Json* chart = top.Get("chart");
    if (!chart || chart->kind != Json::kObject)
      throw Transient("HTTP " + std::to_string(answer.status) +
                      ": no \"chart\" object in the answer");
    const Json* error = chart->Get("error");
    // Null, false, an empty text, object or list, and the number 0 all count as no error.
    bool has_error = error && !(error->kind == Json::kNull) &&
                     !(error->kind == Json::kBool && !error->boolean) &&
                     !(error->kind == Json::kString && error->string.empty()) &&
                     !(error->kind == Json::kObject && error->keys.empty()) &&
                     !(error->kind == Json::kArray && error->items.empty()) &&
                     !(error->kind == Json::kNumber && error->number.Sign() == 0);
    if (answer.status == 404 || has_error) {
      // Stays null unless the error is an object with a code; the message then says "None".
      const Json* code_text = error && error->kind == Json::kObject ? error->Get("code") : nullptr;
      if ((code_text && code_text->kind == Json::kString && code_text->string == "Not Found") ||
          answer.status == 404)
        throw NotFound(symbol + ": Not Found");
      std::string shown = !code_text                         ? "None"
                          : code_text->kind == Json::kString ? code_text->string.substr(0, 80)
                                                             : "?";
      throw Transient(symbol + ": chart error " + Repr(shown));
    }
    // Only the first result is read, since one symbol was asked for.
    const Json* results = chart->Get("result");
    if (!results || results->kind != Json::kArray || results->items.empty() ||
        results->items[0].kind != Json::kObject)
      throw Transient(symbol + ": no chart result");
    const Json& result = results->items[0];
    const Json* meta = result.Get("meta");
    if (!meta || meta->kind != Json::kObject)
      throw Transient(symbol + ": no meta in the chart result");
    Quote q;
    q.code = code;
    q.price = Number(meta->Get("regularMarketPrice"), "regularMarketPrice");
    // chartPreviousClose is the close before the chart's first day. It equals yesterday's close
    // only for a one-day range; with a longer one it would be days old, so it stands in for "1d"
    // alone.
    auto previous = OptionalNumber(meta->Get("previousClose"));
    const Json* range = meta->Get("range");
    if (!previous && range && range->kind == Json::kString && range->string == "1d")
      previous = OptionalNumber(meta->Get("chartPreviousClose"));
    if (!previous) {
      std::string shown = !range                         ? "None"
                          : range->kind == Json::kString ? range->string.substr(0, 10)
                                                         : "?";
      throw Transient(
          symbol + ": no previous close (previousClose missing, range " + Repr(shown) + ")",
          Failure::kRefused, "no previous close");
    }
    q.previous_close = *previous;
    Decimal when = Number(meta->Get("regularMarketTime"), "regularMarketTime");
    // A fraction of a second is dropped. The bounds are the first second of year 1 and the last of
    // year 9999 in UTC, so later date arithmetic stays within four-digit years.
    long long seconds = when.Truncated();
    if (seconds < -62135596800LL || seconds > 253402300799LL)
      throw Transient(symbol + ": regularMarketTime " + when.Text() + " is no time");
    q.time = WallTime(std::chrono::seconds(seconds));
    // A missing, null or empty longName gives way to shortName.
    const Json* label = meta->Get("longName");
    if (!label || label->kind == Json::kNull ||
        (label->kind == Json::kString && label->string.empty()))
      label = meta->Get("shortName");
    // The two indices get no name here, whatever the provider calls them.
    if (code != kNikkei225 && code != kTopix && label && label->kind == Json::kString)
      q.name = FirstChars(label->string, 100);
    q.open = FirstOpen(result);
    q.high = OptionalNumber(meta->Get("regularMarketDayHigh"));
    q.low = OptionalNumber(meta->Get("regularMarketDayLow"));
    q.volume = OptionalNumber(meta->Get("regularMarketVolume"));
    auto hint = OptionalNumber(meta->Get("priceHint"));
    q.max_decimals = 2;
    // A hint from 0 to 4 is taken, any other leaves 2: a hint of 3 gives 3 decimals, a hint of 7
    // gives 2.
    if (hint && !(*hint < Decimal::Whole(0)) && !(Decimal::Whole(4) < *hint))
      q.max_decimals = int(hint->Truncated());
    return q;
  }

 private:
  static constexpr const char* kUserAgent =
      "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";

  // The day's open is taken from the intraday bars: the first entry that is a number. Bars without
  // a trade are null, so null, 2501.5, 2503 gives 2501.5.
  static std::optional<Decimal> FirstOpen(const Json& result) {
    const Json* indicators = result.Get("indicators");
    const Json* quote = indicators ? indicators->Get("quote") : nullptr;
    if (!quote || quote->kind != Json::kArray || quote->items.empty()) return std::nullopt;
    const Json* opens = quote->items[0].Get("open");
    if (!opens || opens->kind != Json::kArray) return std::nullopt;
    for (const Json& v : opens->items)
      if (auto n = OptionalNumber(&v)) return n;
    return std::nullopt;
  }

  std::unique_ptr<Client> client_;
};

// --- jquants -------------------------------------------------------------------------------

Failure KeyRefused(const std::string& path, const std::string& why,
                   const std::string& why_ja = "") {
  std::string shown = Marked(path);
  std::string text = "the API key file " + shown + " is refused: " + why;
  // Two texts go along: a short English one, and a longer one with the Japanese sentence, its
  // reason in parentheses if there is one, and the English after a slash.
  return Failure(Failure::kPermanent, text, std::nullopt,
                 Fill(jp::kKeyFileRefused, {shown}) +
                     (why_ja.empty() ? "" : Fill(jp::kInParentheses, {why_ja})) +
                     Utf8Of(jp::kFullStop) + " / " + text + ".");
}

// The key file is read once, in the constructor. Whatever is wrong with it is kept in problem, not
// thrown, so the source can still be made and Fetch reports the trouble. A corrected file takes
// effect only with a new object.
class JQuants : public Source {
 public:
  JQuants(const Settings& s, Clock& clock, std::unique_ptr<Client> client)
      : client_(client
                    ? std::move(client)
                    : std::make_unique<Client>("kabu-quote-service", s.proxy, s.upstream_timeout)),
        stand_in_(s.stand_in),
        clock_(clock) {
    name = "jquants";
    delay = "end of day (12 weeks late on the free plan)";
    terms = "for the subscriber's private use only; no redistribution";
    refresh = kJQuantsPace.refresh;
    rate_limit = kJQuantsPace.rate_limit;
    published = 16 * 60 + 30;
    address = s.upstream.value_or("https://api.jquants.com");
    std::optional<std::string> path;
    // The setting wins; the credentials directory, which systemd sets for a service, is looked at
    // only without it.
    if (s.api_key_file) {
      path = Expand(*s.api_key_file);
    } else if (const char* folder = std::getenv("CREDENTIALS_DIRECTORY"); folder && *folder) {
      // If the file is not there, path stays empty and the message is that no key file is set, not
      // that one is refused.
      std::string candidate = std::string(folder) + "/jquants-api-key";
      if (access(candidate.c_str(), F_OK) == 0) path = candidate;
    }
    if (!path) {
      problem = Failure(Failure::kPermanent, "no API key file", std::nullopt,
                        Utf8Of(jp::kNoKeyFile) +
                            " / J-Quants needs an API key: put api-key-file = FILE (mode 600) "
                            "into the configuration file.");
      return;
    }
    try {
      // The check is run on the file's stat data from inside ReadSmall, and refuses by throwing
      // through it to the handlers below.
      std::string data = ReadSmall(*path, 4096, true, [&](const struct stat& info) {
        // Any permission bit of group or others refuses the file: 0640 & 077 is 040, so it is
        // refused, while 0600 gives 0 and passes.
        if (info.st_mode & 077) {
          char mode[8];
          std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
          throw KeyRefused(
              *path, std::string("group or others may read it (mode ") + mode + "); chmod 600 it",
              Utf8Of(jp::kKeyFileReadable));
        }
      });
      // Blanks and line ends around the key are cut off, so the usual newline at the end of the
      // file does no harm.
      size_t b = data.find_first_not_of(" \t\r\n"), e = data.find_last_not_of(" \t\r\n");
      std::string key = b == std::string::npos ? "" : data.substr(b, e - b + 1);
      bool good = !key.empty();
      // The key is put as it is into a header line, so a space, a line break or a non-ASCII byte
      // inside it must not get through.
      for (unsigned char c : key) good = good && c >= 0x21 && c <= 0x7e;
      if (!good) throw KeyRefused(*path, "it holds no key on one line of printable ASCII");
      key_ = key;
    } catch (const Refused& why) {
      problem = KeyRefused(*path, why.what());
    } catch (const Failure& failure) {
      problem = failure;
    }
  }

  // As long as no key was accepted, key_ is empty and the text comes back unchanged.
  std::string Redact(std::string text) override { return RedactKey(key_, std::move(text)); }

  bool Unknown(long long code) override {
    return code != kNikkei225 && code != kTopix && (code < 1000 || code > 9999);
  }

  Quote Fetch(long long code) override {
    // Thrown before any request, so a bad key file costs nothing of the budget.
    if (problem) throw *problem;
    if (code == kNikkei225) {
      if (!stand_in_)
        throw Failure(Failure::kPermanent, "J-Quants has no Nikkei 225 and no stand-in is set",
                      std::nullopt,
                      Utf8Of(jp::kNoNikkei225) +
                          " / J-Quants has no Nikkei 225: set stand-in-998407 = CODE "
                          "(e.g. 998405 for TOPIX), or choose another code from the menu.");
      Quote q = Fetch(*stand_in_);
      // RecordOf sets no name, so the name comes from IndexName or, failing that, is the bare
      // code. The suffix then tells the reader whose figures these really are.
      std::string shown = q.name.value_or("");
      if (shown.empty()) shown = IndexName(*stand_in_).value_or(std::to_string(*stand_in_));
      q.code = kNikkei225;
      q.name = shown + Fill(jp::kStandInFor, {std::to_string(*stand_in_)});
      return q;
    }
    // The index has a path of its own and needs no code in the query. No adjusted closes are
    // looked for, as an index has no splits.
    if (code == kTopix) return RecordOf(code, Rows("/v2/indices/bars/daily/topix", ""), false);
    if (code < 1000 || code > 9999) throw NotFound(std::to_string(code) + " is no listed code");
    return RecordOf(code, Rows("/v2/equities/bars/daily", std::to_string(code)), true);
  }

 private:
  static std::string Lower(std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  }
  static std::string PlusEncode(const std::string& t) {
    std::string out;
    for (char c : t) out += c == ' ' ? std::string("+") : PercentEncode(std::string(1, c));
    return out;
  }
  // Only "~" and "~/..." are expanded, as a shell would do it; "~name/file" stays as written. With
  // HOME unset, "~/key" becomes "/key".
  static std::string Expand(const std::string& path) {
    if (path == "~" || path.rfind("~/", 0) == 0) {
      const char* home = std::getenv("HOME");
      return std::string(home ? home : "") + path.substr(1);
    }
    return path;
  }

  // One day's row with its date beside it, so that sorting need not look into the JSON.
  struct Bar {
    std::string date;
    Json row;
  };

  // Keeps the two latest bars that have a numeric close, the older one first; RecordOf relies on
  // both. Days without trading have a null close and drop out.
  std::vector<Bar> LastTwo(std::vector<Bar> bars) {
    std::vector<Bar> good;
    for (Bar& b : bars) {
      const Json* c = b.row.Get("C");
      if (c && c->kind == Json::kNumber) good.push_back(std::move(b));
    }
    // Dates as YYYY-MM-DD sort rightly as text. Bars of the same date keep the order in which they
    // came.
    std::stable_sort(good.begin(), good.end(),
                     [](const Bar& a, const Bar& b) { return a.date < b.date; });
    if (good.size() > 2) good.erase(good.begin(), good.end() - 2);
    return good;
  }

  // Follows the pages of one answer and returns at most two bars. It ends with the first page that
  // names no further one; a repeated key or too many pages is a failure, so a faulty answer cannot
  // keep it going.
  std::vector<Bar> Rows(const std::string& path, const std::string& code) {
    Day today = JstDay(clock_.Now());
    // 84 days cover the twelve weeks by which the free plan is late; 21 more leave room for two
    // trading days even around long holidays. The days are those of Japan, not of the host's time
    // zone.
    std::string from = IsoDay(today - std::chrono::days(12 * 7 + 21)), to = IsoDay(today);
    std::vector<Bar> bars;
    std::set<std::string> keys;
    std::string following;
    for (int page = 0; page < 20; ++page) {
      std::string query = (code.empty() ? "" : "code=" + code + "&") + "from=" + from + "&to=" + to;
      if (!following.empty()) query += "&pagination_key=" + PercentEncode(following);
      std::string url = ReplaceOrigin("https://api.jquants.com" + path + "?" + query, address);
      // Nothing is taken from the budget here for the first page; each further page is a request
      // more and has to take its own place.
      if (page && budget && !budget->Acquire(60.0))
        throw Transient("no request left in the budget for page " + std::to_string(page + 1));
      Answer answer = client_->Get(url, {"x-api-key: " + key_});
      Json body = CheckAnswer(answer);
      const Json* data = body.Get("data");
      if (!data || data->kind != Json::kArray)
        throw Transient("HTTP " + std::to_string(answer.status) +
                        ": no \"data\" list in the answer");
      for (const Json& row : data->items) {
        // Rows that are no object or have no date as text are passed over; they do not spoil the
        // page.
        if (row.kind != Json::kObject) continue;
        const Json* date = row.Get("Date");
        if (!date || date->kind != Json::kString) continue;
        bars.push_back({date->string, row});
      }
      // Cut down after each page, so memory does not grow with the pages. The two kept bars
      // compete with those of the next page, whichever order the pages come in.
      bars = LastTwo(std::move(bars));
      const Json* next = body.Get("pagination_key");
      // A key that is missing, null, an empty text or false means this was the last page.
      bool empty = !next || next->kind == Json::kNull ||
                   (next->kind == Json::kString && next->string.empty()) ||
                   (next->kind == Json::kBool && !next->boolean);
      if (empty) return bars;
      if (next->kind != Json::kString) throw Transient("pagination_key is no text");
      // A key seen before would bring the same page again and use up the budget for nothing.
      if (keys.count(next->string))
        throw Transient("pagination_key repeated on page " + std::to_string(page + 1));
      keys.insert(next->string);
      following = next->string;
    }
    throw Transient("more than 20 pages in one answer");
  }

  // Gives back the body only for a 200 that holds a JSON object. A rate limit, a refused key and
  // the rest are thrown as different kinds, because waiting helps with the first but not with the
  // second.
  Json CheckAnswer(const Answer& answer) {
    if (answer.status == 429)
      throw Failure(Failure::kRateLimited, answer.Describe(), answer.RetryAfter());
    if (answer.status == 401 || answer.status == 403) {
      // The answer's own words are not passed on: a service may echo the key it got.
      std::string text = answer.Describe();
      throw Failure(Failure::kPermanent, text, std::nullopt,
                    Utf8Of(jp::kKeyNotTaken) +
                        " / J-Quants refused the API key or the plan lacks this data (" + text +
                        ").");
    }
    if (answer.status != 200) throw Transient(answer.Describe());
    Json body = answer.ToJson();
    if (body.kind != Json::kObject) throw Transient("HTTP 200: the answer is no JSON object");
    return body;
  }

  // Takes bars as LastTwo leaves them: older first, each with a numeric C, which is why C is read
  // below without a check.
  Quote RecordOf(long long code, const std::vector<Bar>& bars, bool adjusted) {
    if (bars.empty()) throw NotFound("no bar with a close for " + std::to_string(code));
    // A single bar proves that the code exists, so this is Transient, not NotFound.
    if (bars.size() < 2)
      throw Transient("only one bar with a close for " + std::to_string(code) +
                      ": no change to show");
    const Json& last = bars[1].row;
    const Json& before = bars[0].row;
    Quote q;
    q.code = code;
    q.price = last.Get("C")->number;
    Decimal previous = before.Get("C")->number;
    if (adjusted) {
      auto last_adj = OptionalNumber(last.Get("AdjC"));
      auto before_adj = OptionalNumber(before.Get("AdjC"));
      // Brings the earlier adjusted close to the scale of the raw price. After a two-for-one split
      // the raw closes may be 3000 and 1520 and the adjusted ones 1500 and 1520: the previous
      // close becomes 1500, not 3000, and the split does not show as a fall by half. Without both
      // adjusted figures, or with a zero to divide by, the raw close stays.
      if (last_adj && last_adj->Sign() != 0 && before_adj)
        previous = Scaled(*before_adj, q.price, *last_adj);
    }
    q.previous_close = previous;
    static const std::regex date_form(R"(([0-9]{4})-([0-9]{2})-([0-9]{2}))");
    std::smatch m;
    const std::string& date = bars[1].date;
    std::optional<std::chrono::year_month_day> ymd;
    if (std::regex_match(date, m, date_form))
      ymd = std::chrono::year_month_day(std::chrono::year(std::stoi(m[1])),
                                        std::chrono::month(unsigned(std::stoi(m[2]))),
                                        std::chrono::day(unsigned(std::stoi(m[3]))));
    // The pattern checks the form only; ok() turns away days such as 2024-02-30.
    if (!ymd || !ymd->ok()) throw Transient("Date " + Repr(date.substr(0, 20)) + " is no date");
    // A bar has a date but no time, so the quote is given 15:30 Japan time on that day.
    q.time = JstAt(Day(*ymd), 15, 30);
    q.daily = true;
    q.open = OptionalNumber(last.Get("O"));
    q.high = OptionalNumber(last.Get("H"));
    q.low = OptionalNumber(last.Get("L"));
    q.volume = OptionalNumber(last.Get("Vo"));
    // Counted from the two raw closes, not from the scaled previous close, whose division may
    // leave a long tail of decimals.
    q.max_decimals = std::max(q.price.Places(), before.Get("C")->number.Places());
    return q;
  }

  std::unique_ptr<Client> client_;
  std::optional<long long> stand_in_;
  // Held by reference: the clock must outlive the source.
  Clock& clock_;
  std::string key_;
};

// --- command -------------------------------------------------------------------------------

// The programs running now, one a fetch; whatever else is a child of the service is left over
// from a run (a helper that left the program's session: the service is its subreaper).
std::mutex& RunsLock() {
  // A local static is made at the first call, and the language makes that first call safe between
  // threads.
  static std::mutex lock;
  return lock;
}

// Filled when a program is started and emptied once it is reaped; reached only with RunsLock held.
std::set<pid_t>& Runs() {
  static std::set<pid_t> runs;
  return runs;
}

// Ends and reaps every child of the service that no run owns. Called with RunsLock held.
void EndOrphans() {
  std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return;
  std::vector<pid_t> orphans;
  while (dirent* entry = readdir(proc)) {
    // Only the entries of /proc that begin with a digit from 1 to 9 are processes.
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The program's name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // fields are counted from the last one. "41 (a) b) S 7" gives state S and parent 7.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state, parent;
    fields >> state >> parent;
    pid_t pid = pid_t(std::atol(entry->d_name));
    // A child that a run in another thread still owns is in Runs and must be left alone.
    if (parent == self && !Runs().count(pid)) orphans.push_back(pid);
  }
  closedir(proc);
  for (pid_t pid : orphans) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so the wait ends. It removes the zombie, and is repeated when a
    // signal to the service breaks it off.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Runs the user's program once for a fetch, with the code as its last argument, and reads one JSON
// object from its stdout. Run starts, watches and cleans up; Collect gathers the output within the
// time limit; OutputQuote judges it.
class Command : public Source {
 public:
  Command(const Settings& s) : timeout_(s.command_timeout) {
    name = "command";
    delay = "as the user's program gives it";
    terms = "those of the user's own provider";
    refresh = kCommandPace.refresh;
    rate_limit = kCommandPace.rate_limit;
    argv_ = s.command;
    // No shell takes part in starting the program, so a leading tilde has to be expanded here.
    if (!argv_.empty() && (argv_[0] == "~" || argv_[0].rfind("~/", 0) == 0)) {
      const char* home = std::getenv("HOME");
      argv_[0] = std::string(home ? home : "") + argv_[0].substr(1);
    }
    // Its arguments may hold a secret of the user's: the status names the program only.
    address = Base(argv_.empty() ? "" : argv_[0]);
    // What a run leaves behind, even outside the program's session, comes back to the service
    // to be ended after the run.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  // Needs a command of at least one word. How the run ended is judged first, then the exit status;
  // the output is read only if both are good.
  Quote Fetch(long long code) override {
    if (code <= 0) throw NotFound(std::to_string(code) + " is no plain positive number");
    std::string program = Base(argv_[0]);
    std::string out, err;
    std::string ended = Run(code, out, err, status_);
    if (ended == "start") throw Transient("cannot run " + argv_[0] + ": " + err);
    if (ended == "timeout")
      throw Transient(program + " gave no answer within " + G(timeout_) + " s and was stopped");
    if (ended == "too much") throw Transient(program + " wrote more than 1024 KiB");
    // Run reports death by a signal as its negative number: -11 reads "was killed by signal 11".
    if (status_ != 0) {
      std::string said = LastLine(err);
      std::string how = status_ < 0 ? "was killed by signal " + std::to_string(-status_)
                                    : "exited with status " + std::to_string(status_);
      throw Transient(program + " " + how + (said.empty() ? "" : ": " + said));
    }
    return OutputQuote(code, program, out);
  }

 private:
  static std::string Base(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  // The last line the program wrote on stderr: where a traceback names its error, after
  // whatever came before.
  static std::string LastLine(const std::string& data) {
    // Trailing blanks go first, or a final newline would make the last line empty: "Traceback" and
    // "ValueError: x", each ended by a newline, give "ValueError: x".
    size_t e = data.find_last_not_of(" \t\r\n\f\v");
    if (e == std::string::npos) return "";
    std::string text = data.substr(0, e + 1);
    size_t start = text.find_last_of("\r\n\v\f");
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    size_t b = line.find_first_not_of(" \t");
    if (start == std::string::npos && b != std::string::npos) line = line.substr(b);
    return Cut(Marked(line), 160);
  }

  // Counts UTF-8 characters, not bytes, so none is cut in two: the first byte tells the length,
  // and three kanji cut to 2 leave 6 bytes. The bound at the end covers a text that stops inside a
  // character.
  static std::string Cut(const std::string& text, int chars) {
    size_t at = 0;
    int n = 0;
    while (at < text.size() && n < chars) {
      unsigned char c = static_cast<unsigned char>(text[at]);
      at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++n;
    }
    return text.substr(0, std::min(at, text.size()));
  }

  // The program's output as a quote, or the failure naming what is wrong with it.
 public:
  // Needs no running program, so CommandQuote can put any output through the same checks.
  static Quote OutputQuote(long long code, const std::string& program, const std::string& out) {
    auto answer = ParseJson(out);
    if (!answer)
      throw Transient(program + " printed no JSON object (" + std::to_string(out.size()) +
                      " bytes)");
    if (answer->kind != Json::kObject) throw Transient(program + " printed JSON that is no object");
    const Json* not_found = answer->Get("not_found");
    // Only a true not_found counts; false, or a value of another kind, goes on to the ordinary
    // checks.
    if (not_found && not_found->kind == Json::kBool && not_found->boolean)
      throw NotFound(program + " does not know " + std::to_string(code));
    try {
      return Parse(code, *answer);
    } catch (const Failure& failure) {
      // Parse does not know the program's name, so it is put in front of the message here.
      // Whatever failure Parse threw becomes Transient.
      throw Transient(program + ": " + failure.what());
    }
  }

 private:
  static Quote Parse(long long code, const Json& answer) {
    const Json* time_text = answer.Get("time");
    if (!time_text || time_text->kind != Json::kString)
      throw Transient("time is missing or no text");
    auto when = ParseInstant(time_text->string);
    if (!when) {
      // A second try with an offset added tells a time that lacks only that from a text that is no
      // time: "2024-05-01T15:00:00" fails alone but passes with "+00:00", so the message can name
      // the real mistake.
      if (ParseInstant(time_text->string + "+00:00"))
        throw Transient("time " + Repr(Cut(time_text->string, 40)) + " has no offset");
      throw Transient("time " + Repr(Cut(time_text->string, 40)) + " is no ISO 8601 time");
    }
    const Json* name = answer.Get("name");
    if (name && name->kind != Json::kNull && name->kind != Json::kString)
      throw Transient("name is no text");
    Quote q;
    q.code = code;
    q.time = *when;
    if (name && name->kind == Json::kString) q.name = Cut(name->string, 100);
    // A key that is missing or null leaves the figure out; any other value goes to Number,
    // together with its key.
    auto optional = [&](const char* key) -> std::optional<Decimal> {
      const Json* v = answer.Get(key);
      if (!v || v->kind == Json::kNull) return std::nullopt;
      return Number(v, key);
    };
    q.open = optional("open");
    q.high = optional("high");
    q.low = optional("low");
    q.volume = optional("volume");
    Decimal previous = Number(answer.Get("previous_close"), "previous_close");
    if (previous.Sign() <= 0) throw Transient("previous_close is not above 0");
    q.previous_close = previous;
    q.price = Number(answer.Get("price"), "price");
    return q;
  }

  // Runs the program; "exited", "timeout", "too much" or "start" (err holds why).
  std::string Run(long long code, std::string& out, std::string& err, int& status) {
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile. A write
    // end inherited there would hold the pipe open after this program has ended. The copies made
    // on 1 and 2 for the child do not have the flag.
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
      err = ErrorText(errno);
      return "start";
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
      err = ErrorText(errno);
      close(out_pipe[0]);
      close(out_pipe[1]);
      return "start";
    }
    // args points into these strings, so words must stay unchanged until the spawn is done.
    std::vector<std::string> words = argv_;
    words.push_back(std::to_string(code));
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that reads its stdin gets the end of file at once and does not wait for input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: its process group, helpers included, is ended after each run.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no signal blocked and default actions, whatever the service has set
    // for itself.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = 0;
    int failed;
    {
      // Starting and noting the pid are one step under the lock. Otherwise EndOrphans in another
      // thread could find the new child before it is in Runs and kill it.
      std::lock_guard guard(RunsLock());
      failed = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
      if (failed == 0) Runs().insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The service's own write ends must go, or reading would not come to an end when the program
    // closes its side.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (failed != 0) {
      close(out_pipe[0]);
      close(err_pipe[0]);
      // posix_spawnp returns the error number and does not set errno.
      err = ErrorText(failed);
      return "start";
    }
    MonoTime deadline = SystemClock().Monotonic() + Seconds(timeout_);
    std::string ended = Collect(pid, out_pipe[0], err_pipe[0], deadline, out, err);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // The program leads its own session, so its pid is also its group's number and the minus sign
    // reaches its helpers. This must come before waitpid: until the program is reaped its pid
    // cannot be given to another process.
    kill(-pid, SIGKILL);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    {
      // The pid leaves Runs only after it is reaped. The sweep then follows under the same lock
      // and finds helpers that had left the group and so outlived the kill.
      std::lock_guard guard(RunsLock());
      Runs().erase(pid);
      EndOrphans();
    }
    // An exit status is 0 or above and a signal is below 0, so one number carries both.
    status = WIFEXITED(wstatus)     ? WEXITSTATUS(wstatus)
             : WIFSIGNALED(wstatus) ? -WTERMSIG(wstatus)
                                    : 0;
    return ended;
  }

  // Asks without reaping: WNOWAIT leaves the zombie for Run, which still needs its status and its
  // pid. info starts as zeros, so si_pid stays 0 while the program runs. An error counts as
  // exited, so that no loop waits on it for good.
  static bool Exited(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, pid_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
  }

  // Reads both pipes side by side, since a program blocked on a full stderr would not finish its
  // stdout. It neither kills nor reaps; Run does both after it.
  std::string Collect(pid_t pid, int out_fd, int err_fd, MonoTime deadline, std::string& out,
                      std::string& err) {
    SystemClock clock;
    std::optional<MonoTime> grace;
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open) {
      MonoTime now = clock.Monotonic();
      // A helper may hold the pipes open after the program itself has ended. From then on 0.3
      // seconds are left to fetch what is still in them, though not past the deadline.
      if (!grace && Exited(pid)) grace = now + Seconds(0.3);
      MonoTime until = grace ? std::min(deadline, *grace) : deadline;
      if (now >= until) break;
      // poll passes over an entry whose descriptor is -1, so a closed stream does not wake it
      // again and again.
      pollfd fds[2] = {{out_open ? out_fd : -1, POLLIN, 0}, {err_open ? err_fd : -1, POLLIN, 0}};
      // Between 1 and 50 ms: poll does not notice the program's exit, so Exited has to be asked
      // again soon. With 20 ms left it waits 21, with 5 s left 50.
      int wait = int(std::max(1.0, std::min((until - now).count() * 1000 + 1, 50.0)));
      if (poll(fds, 2, wait) < 0 && errno != EINTR) break;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        // End of file and a read error both close this stream; the other goes on.
        if (n <= 0) {
          (i == 0 ? out_open : err_open) = false;
          continue;
        }
        if (i == 0) {
          out.append(buffer, size_t(n));
          // Exactly 1 MiB is still taken, one byte more is not. It returns at once, and Run then
          // kills the program.
          if (out.size() > 1024 * 1024) return "too much";
        } else {
          // Of stderr only the last 4 KiB are kept: its last line is what is told.
          err.append(buffer, size_t(n));
          if (err.size() > 4096) err.erase(0, err.size() - 4096);
        }
      }
    }
    // The program may close its output and go on running, or reading may have stopped at the
    // deadline. Only one still running at the deadline is a timeout.
    while (!Exited(pid)) {
      if (clock.Monotonic() >= deadline) return "timeout";
      usleep(10000);
    }
    return "exited";
  }

  std::vector<std::string> argv_;
  double timeout_;
  // Written by a Run that got the program started, and read by Fetch right after it.
  int status_ = 0;
};

// --- sample --------------------------------------------------------------------------------

struct Instrument {
  long long code;
  std::string name, market;
  double prev_close;
  int decimals;
  long long volume;
  double open = 0, price = 0, high = 0, low = 0;
  // The most that one fetch may add to the volume.
  long long volume_step = 1;

  // With 2 decimals 13383.774 becomes 13383.77; with 0 the price is a whole number.
  double Round(double v) const {
    double p = std::pow(10.0, decimals);
    return std::nearbyint(v * p) / p;
  }
  // Goes by way of text, so the Decimal has just the decimals shown and not the binary tail of the
  // double.
  Decimal Dec(double v) const {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return *Decimal::Parse(text);
  }
};

// Plays a small market: the constructor sets an opening price for each instrument, and every fetch
// of a known code moves that one on by a random step. The prices therefore depend on how often and
// in what order codes are asked for.
class Sample : public Source, public SampleControls {
 public:
  Sample(const Settings& s, Clock& clock) : clock_(clock), closed_(s.before_open), as_of_(s.as_of) {
    name = "sample";
    delay = "none: made-up prices";
    terms = "made-up prices for the demo and tests";
    refresh = 0.0;
    instant = true;
    address = "made-up prices";
    // With no limit here, MakeSource leaves the setting empty too unless the user gave one.
    rate_limit = std::nullopt;
    follows_market = false;
    notice = {{Utf8Of(jp::kSampleNotice), "made-up sample prices, not the market"}};
    // The same seed gives the same opening prices, and the same walk if the fetches come in the
    // same order.
    if (s.seed)
      rng_.seed(*s.seed);
    else
      rng_.seed(std::random_device{}());
    // Each entry takes its opening from the generator in turn, so an entry added in the middle
    // changes the later ones' prices for a given seed.
    Instrument catalogue[] = {
        {998407, Utf8Of(jp::kNikkei225Name), Utf8Of(jp::kOsakaExchange), 13383.77, 2, 1234560},
        {998405, Utf8Of(jp::kTopixName), Utf8Of(jp::kTokyoExchange), 1312.45, 2, 2103450},
        {7203, Utf8Of(jp::kToyotaName), Utf8Of(jp::kTokyoFirstSection), 4650, 0, 8123400},
        {6758, Utf8Of(jp::kSonyName), Utf8Of(jp::kTokyoFirstSection), 3240, 0, 5432100},
        {9984, Utf8Of(jp::kSoftBankName), Utf8Of(jp::kTokyoFirstSection), 5870, 0, 9876500},
        {8306, Utf8Of(jp::kMufgName), Utf8Of(jp::kTokyoFirstSection), 612, 0, 45678900},
    };
    for (Instrument& i : catalogue) {
      // The day opens between 0.4% below and 0.6% above the previous close: 4650 opens from 4631
      // to 4678.
      std::uniform_real_distribution<double> start(-0.004, 0.006);
      i.open = i.Round(i.prev_close * (1 + start(rng_)));
      i.price = i.high = i.low = i.open;
      // 1234560 gives steps of up to 2469. At least 1 is needed, as the draw in Fetch runs from 1
      // to this number.
      i.volume_step = std::max(1LL, i.volume / 500);
      instruments_[i.code] = i;
    }
  }

  bool Closed() override {
    std::lock_guard guard(lock_);
    return closed_;
  }
  void SetClosed(bool closed) override {
    std::lock_guard guard(lock_);
    closed_ = closed;
  }

  Quote Fetch(long long code) override {
    std::lock_guard guard(lock_);
    auto found = instruments_.find(code);
    if (found == instruments_.end()) throw NotFound("the sample has no such code");
    Instrument& i = found->second;
    std::normal_distribution<double> move(0, 0.0006);
    // The smallest price step, 0.01 with 2 decimals and 1 with none. It is also the floor, so the
    // walk cannot reach zero.
    double tick = std::pow(10.0, -i.decimals);
    i.price = std::max(tick, i.Round(i.price + i.price * move(rng_)));
    // High and low are widened by each new price, so they enclose the open and all prices given so
    // far.
    i.high = std::max(i.high, i.price);
    i.low = std::min(i.low, i.price);
    i.volume += std::uniform_int_distribution<long long>(1, i.volume_step)(rng_);
    Quote q;
    q.code = i.code;
    q.price = i.Dec(i.price);
    q.previous_close = i.Dec(i.prev_close);
    // With a fixed day the quote bears 15:30 of that day, otherwise the clock's time in whole
    // seconds.
    q.time =
        as_of_ ? JstAt(*as_of_, 15, 30) : std::chrono::floor<std::chrono::seconds>(clock_.Now());
    q.name = i.name;
    q.open = i.Dec(i.open);
    q.high = i.Dec(i.high);
    q.low = i.Dec(i.low);
    q.volume = Decimal::Whole(i.volume);
    q.max_decimals = i.decimals;
    q.market = i.market;
    q.before_open = closed_;
    return q;
  }

 private:
  Clock& clock_;
  bool closed_;
  std::optional<Day> as_of_;
  std::mt19937_64 rng_;
  std::map<long long, Instrument> instruments_;
  // Guards closed_, the instruments and the generator, all of which change after construction.
  std::mutex lock_;
};

}  // namespace

// Command is hidden in the unnamed namespace; this is the way to its output check from other
// files.
Quote CommandQuote(long long code, const std::string& program, const std::string& output) {
  return Command::OutputQuote(code, program, output);
}

// Replaces the key by "[key]" as written, percent-encoded, and encoded with "+" for a space. Case
// is ignored, as an encoder may write %2b or %2B: for the key "a+b", "k=a%2bb" becomes "k=[key]".
std::string RedactKey(const std::string& key, std::string text) {
  // An empty key would be found at every position without moving on, and the loop below would not
  // end.
  if (key.empty()) return text;
  auto lower = [](std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  std::string plus;
  for (char c : key) plus += c == ' ' ? std::string("+") : PercentEncode(std::string(1, c));
  // A set, so a key that needs no encoding is searched for only once.
  std::set<std::string> forms = {key, PercentEncode(key), plus};
  for (const std::string& form : forms) {
    std::string lower_text = lower(text), lower_form = lower(form);
    std::string out;
    size_t at = 0;
    while (true) {
      // The search runs on the lowered copy, but the pieces are cut from the text itself. That
      // works because lowering byte by byte keeps every position.
      size_t found = lower_text.find(lower_form, at);
      if (found == std::string::npos) break;
      out += text.substr(at, found - at) + "[key]";
      at = found + form.size();
    }
    text = out + text.substr(at);
  }
  return text;
}

// Any name but the three tested gives the sample. The client is used only by the two network
// sources; a null one makes them build their own.
std::unique_ptr<Source> MakeSource(Settings& s, Clock& clock, std::unique_ptr<Client> client) {
  std::unique_ptr<Source> source;
  if (s.source == "yahoo")
    source = std::make_unique<Yahoo>(s, std::move(client));
  else if (s.source == "jquants")
    source = std::make_unique<JQuants>(s, clock, std::move(client));
  else if (s.source == "command")
    source = std::make_unique<Command>(s);
  else
    source = std::make_unique<Sample>(s, clock);
  // Changes the caller's settings: a pace the user gave stays, an open one takes the source's
  // default. It has to come after the source is made, since its constructor sets those defaults.
  if (!s.refresh) s.refresh = source->refresh;
  if (!s.rate_limit) s.rate_limit = source->rate_limit;
  return source;
}

}  // namespace svc
