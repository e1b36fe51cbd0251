// SPDX-License-Identifier: MIT
#include "service/Settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "service/Files.h"
#include "service/Render.h"
#include "service/SourcePaces.h"
#include "service/Words.h"
#include "text/Language.h"

namespace svc {
namespace {

// Turns the command line and the configuration file into one Settings value, and makes the help
// text and error messages that go with them. Table() is the centre: a row for a setting holds its
// texts and a set function that checks a value and stores it, or throws Invalid. ParseSettings
// applies the command line's words through the rows first, then the file's lines for names not
// given yet, so options win. A wrong command line prints a usage error and ends the process with
// status 2, while a fault in the file comes back as Parsed::problem. ConfigTextProblem runs the
// same line reader and rows over a text alone.
constexpr const char* kProg = "kabu-quote-service";
// Help() drops the first seven characters, "usage: ", to put the Japanese lead in their place, so
// the text must go on starting with exactly that. UsageError prints it whole.
constexpr const char* kUsage =
    "usage: kabu-quote-service [OPTION...] [--source command -- PROGRAM [ARGS...]]\n";

constexpr const char* kDescription =
    "Asks one quote source and serves what it gets as the legacy quote page that kabutray and\n"
    "kabuquote read, with one upstream request per code and refresh however many clients ask.\n"
    "Without --port or --socket it listens on $XDG_RUNTIME_DIR/kabutray/quote.sock, or on the "
    "socket\nsystemd hands over. It prints its origin (http://HOST:PORT or unix:PATH) as the "
    "first line on\nstdout.\n";

// Printed as it stands after the option list: only the option entries are wrapped to the terminal,
// so the line breaks and the indents here are the ones the user sees.
constexpr const char* kEpilog =
    "sources (yahoo unless another is chosen):\n"
    "  yahoo     Yahoo Finance's chart endpoint: no account, about 20 minutes late. Unofficial "
    "and\n"
    "            undocumented; the provider means the data for personal use only. 998407 is "
    "^N225,\n"
    "            998405 is ^TOPX (a symbol no live run has confirmed), NNNN is NNNN.T.\n"
    "  jquants   J-Quants API v2 with your API key (--api-key-file, mode 600): end-of-day bars, "
    "12\n"
    "            weeks late on the free plan, for your private use only. No Nikkei 225: name a\n"
    "            stand-in for 998407 with --stand-in-998407 CODE.\n"
    "  command   runs PROGRAM ARGS... CODE (no shell, --command-timeout) and reads one JSON "
    "object:\n"
    "            {\"price\": N, \"previous_close\": N, \"time\": \"ISO 8601 with offset\", "
    "optional \"name\",\n"
    "            \"open\", \"high\", \"low\", \"volume\"}, or {\"not_found\": true}.\n"
    "  sample    made-up prices for the demo and tests; --before-open, --seed and --as-of are "
    "for it.\n"
    "\n"
    "The configuration file ($XDG_CONFIG_HOME/kabutray/quote-service.conf) holds the same "
    "settings as\n"
    "`name = value` lines (e.g. `source = jquants`); options win. `man kabu-quote-service` "
    "tells the\nrest.\n";

constexpr size_t kMaxFile = 64 * 1024;

// Thrown by the kinds below with the tail of a message. Whoever catches it puts the place in
// front: "argument --port: " for an option, the path, the line and the name for a line of the
// file.
struct Invalid {
  std::string text;
};

// A user's text for a message: cut first, then quoted, so a long value cannot flood the line and
// control characters come out escaped.
std::string R40(std::string_view text) { return Repr(FirstChars(text, 40)); }

std::string Strip(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(b, e - b + 1));
}

// The cast matters: std::tolower is undefined for a negative char, which a byte of UTF-8 text is
// where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Python's float(): surrounding whitespace, inf and nan allowed; nullopt for anything else.
std::optional<double> PyFloat(std::string_view raw) {
  std::string text = Strip(raw);
  if (text.empty()) return std::nullopt;
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An underscore counts only between two digits and is then dropped: "1_000" gives 1000, while
    // "_1", "1_" and "1__0" are refused.
    if (c == '_') {
      if (i == 0 || i + 1 == text.size() ||
          !std::isdigit(static_cast<unsigned char>(text[i - 1])) ||
          !std::isdigit(static_cast<unsigned char>(text[i + 1])))
        return std::nullopt;
      continue;
    }
    // strtod would read hexadecimal such as "0x10" or a binary exponent, which Python's float()
    // refuses, so these letters end it before strtod sees them.
    if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return std::nullopt;
    plain += c;
  }
  std::string lower = Lower(plain);
  // The sign is taken off only for looking at what follows. The words for infinity and NaN are
  // settled here, and then the first character must be a digit or a point, so strtod's own
  // spellings such as "nan(1)" do not get through.
  std::string body = lower[0] == '+' || lower[0] == '-' ? lower.substr(1) : lower;
  if (body == "inf" || body == "infinity") return lower[0] == '-' ? -INFINITY : INFINITY;
  if (body == "nan") return NAN;
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
    return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(plain.c_str(), &end);
  // strtod stops at the first character it cannot use. "10s" would give 10 with the "s" left over,
  // so anything short of the whole text is refused.
  if (end != plain.c_str() + plain.size()) return std::nullopt;
  return value;
}

// --- kinds: text to a value, or Invalid in the user's terms --------------------------------

double SecondsOf(const std::string& text, double most, bool zero) {
  double value = PyFloat(text).value_or(-1.0);
  if (std::isnan(value)) value = -1.0;
  if (!((0 < value && value <= most) || (zero && value == 0)))
    throw Invalid{R40(text) + " is no positive number of seconds up to " + G(most) +
                  (zero ? " (or 0)" : "")};
  return value;
}

// A whole number from `least` to `most`, both included. The pattern admits an optional sign, at
// most 20 digits and white space around them; a point or an exponent is refused before the range
// is looked at.
long long WholeOf(const std::string& text, long long least, long long most) {
  static const std::regex whole(R"(\s*[+-]?[0-9]{1,20}\s*)");
  if (!std::regex_match(text, whole)) throw Invalid{"invalid int value: " + R40(text)};
  std::string s = Strip(text);
  bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') s = s.substr(1);
  // At most 20 digits: beyond every bound here, so compare as text when too long.
  long double v = std::strtold(s.c_str(), nullptr);
  if (negative) v = -v;
  if (v < (long double)least || v > (long double)most)
    throw Invalid{R40(text) + " is no " + (least == 1 ? "positive whole number" : "whole number") +
                  " from " + std::to_string(least) + " to " + std::to_string(most)};
  return (long long)v;
}

// Checks the form first and the calendar second. The pattern fixes the text at ten characters, so
// the substr positions and stoi cannot fail; then ok() refuses days such as 2026-02-30, and the
// year 0000 is refused separately because chrono accepts it.
Day DateOf(const std::string& raw) {
  static const std::regex form(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
  std::string text = Strip(raw);
  if (!std::regex_match(text, form)) throw Invalid{R40(raw) + " is no date written YYYY-MM-DD"};
  int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)),
      d = std::stoi(text.substr(8, 2));
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(m)),
                                  std::chrono::day(unsigned(d))};
  if (!ymd.ok() || y < 1) throw Invalid{R40(raw) + " is no date of the calendar"};
  return Day(ymd);
}

// A blank text is an empty set, so a file may say `closed-on =` with nothing after it. Otherwise
// each piece between commas must be a date: a doubled or a trailing comma leaves an empty piece,
// which DateOf refuses. White space around a date is dropped, and a date named twice is held once.
std::set<Day> DatesOf(const std::string& text) {
  std::set<Day> days;
  if (Strip(text).empty()) return days;
  size_t at = 0;
  while (true) {
    size_t comma = text.find(',', at);
    days.insert(
        DateOf(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return days;
}

// scheme://[user[:password]@]host[:port][path] as urlsplit reads it.
struct Url {
  std::string scheme, user, host, path, query, fragment;
  bool has_user = false;
  std::optional<int> port;
  bool bad_port = false;
};

Url Split(const std::string& text) {
  Url u;
  // Without "//" the part before the first colon is still taken for a scheme: "localhost:8080"
  // gives the scheme "localhost", the path "8080" and no host. The callers refuse that because the
  // scheme is neither http nor https.
  size_t colon = text.find(':');
  static const std::regex scheme_form(R"([A-Za-z][A-Za-z0-9+.-]*)");
  std::string rest = text;
  if (colon != std::string::npos && std::regex_match(text.substr(0, colon), scheme_form)) {
    u.scheme = Lower(text.substr(0, colon));
    rest = text.substr(colon + 1);
  }
  std::string netloc;
  if (rest.rfind("//", 0) == 0) {
    size_t end = rest.find_first_of("/?#", 2);
    netloc = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    rest = end == std::string::npos ? "" : rest.substr(end);
  }
  // The fragment is cut off before the query is looked for, since a '?' after '#' belongs to the
  // fragment: "/a#b?c" has the fragment "b?c" and no query.
  size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    u.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  if (q != std::string::npos) {
    u.query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  u.path = rest;
  // The last '@' divides user and host, so a password may itself contain one.
  size_t at = netloc.rfind('@');
  std::string hostport = netloc;
  if (at != std::string::npos) {
    u.has_user = true;
    u.user = netloc.substr(0, at);
    hostport = netloc.substr(at + 1);
  }
  std::string portText;
  // An IPv6 host stands in brackets because its own colons would be taken for the one before the
  // port. "[::1]:8080" gives the host "::1" and the port 8080; the brackets are not kept.
  if (!hostport.empty() && hostport[0] == '[') {
    size_t close = hostport.find(']');
    u.host = Lower(hostport.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    if (close != std::string::npos && close + 1 < hostport.size() && hostport[close + 1] == ':')
      portText = hostport.substr(close + 2);
  } else {
    size_t c = hostport.rfind(':');
    u.host = Lower(hostport.substr(0, c));
    if (c != std::string::npos) portText = hostport.substr(c + 1);
  }
  if (!portText.empty()) {
    // The order of the tests keeps std::stoi from throwing: it runs only on at most five digits.
    // "70000" gets that far and is refused for its value, "123456" for its length.
    bool digits = portText.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || portText.size() > 5 || std::stoi(portText) > 65535)
      u.bad_port = true;
    else
      u.port = std::stoi(portText);
  }
  return u;
}

std::string OriginOf(const std::string& text) {
  std::string error;
  auto origin = CheckOrigin(text, error);
  if (!origin) throw Invalid{error};
  return *origin;
}

// An address of scheme, host and port, with a path of "/" at most. Unlike CheckOrigin it lets a
// user and password pass, and the message does not repeat the value, which may hold them. The text
// is returned as typed.
std::string ProxyOf(const std::string& text) {
  Url u = Split(text);
  bool good = !u.bad_port && (u.scheme == "http" || u.scheme == "https") && !u.host.empty() &&
              (u.path.empty() || u.path == "/") && u.query.empty() && u.fragment.empty();
  if (!good) throw Invalid{"is no http:// or https:// proxy address"};
  return text;
}

// A code of one to nine digits, few enough for stoll. The tests are on the number and not on the
// text, so "000" is refused as 0 and "000998407" as the very code to be replaced.
long long StandInOf(const std::string& text) {
  static const std::regex digits("[0-9]{1,9}");
  if (!std::regex_match(text, digits) || std::stoll(text) == 0 || std::stoll(text) == 998407)
    throw Invalid{R40(text) + " is no code to stand in for 998407"};
  return std::stoll(text);
}

std::string LoopbackOf(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  std::string error = R40(text) + ": only a loopback address, such as 127.0.0.1 or ::1, is allowed";
  if (text.find_first_of("%") == std::string::npos && inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    // Python's ip_address takes dotted quads only, each without leading zeros.
    static const std::regex quad(R"(([0-9]|[1-9][0-9]{1,2})(\.([0-9]|[1-9][0-9]{1,2})){3})");
    // s_addr is in network order, so ntohl comes before the shift that leaves the first of the
    // four numbers.
    if (!std::regex_match(text, quad) || (ntohl(v4.s_addr) >> 24) != 127) throw Invalid{error};
    char shown[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &v4, shown, sizeof shown);
    return shown;
  }
  if (text.find('%') == std::string::npos && inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6)) throw Invalid{error};
    return "::1";
  }
  throw Invalid{error};
}

// A NUL is refused because the system calls that take a path would stop there and use a shorter
// name.
std::string PathOf(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) throw Invalid{"is no path"};
  return text;
}

}  // namespace

// POSIX shell words as Python's shlex.split makes them; nullopt for an open quotation.
std::optional<std::vector<std::string>> ShellWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty word from no word: a quoted '' sets it without adding a character, so it
  // becomes an empty argument, while a run of spaces adds nothing. Quoted and plain pieces that
  // touch make one word: a "b c"'d' gives the two words a and b cd.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) return std::nullopt;
      word += text.substr(i + 1, end - i - 1);
      i = end;
      in_word = true;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < text.size() && text[j] != '"'; ++j) {
        // Inside double quotes a backslash escapes only '"' and itself; before any other character
        // it stays in the word. Inside single quotes, above, it has no meaning at all.
        if (text[j] == '\\' && j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\\'))
          ++j;
        word += text[j];
      }
      if (j >= text.size()) return std::nullopt;
      i = j;
      in_word = true;
    } else if (c == '\\') {
      // A backslash with nothing after it gives nullopt too, as an open quotation does.
      if (i + 1 >= text.size()) return std::nullopt;
      word += text[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

namespace {

std::vector<std::string> ProgramOf(const std::string& text) {
  auto words = ShellWords(text);
  if (!words) throw Invalid{"a quotation mark is not closed"};
  if (words->empty()) throw Invalid{"no program"};
  return *words;
}

// --- the table -------------------------------------------------------------------------------

struct Setting {
  std::string name;
  std::string metavar;  // empty: a flag
  std::string help;
  std::string default_text;  // "default 30", "default: ..." or ""
  std::string limits;        // shown after the help
  // Listed in the help under the second heading, for tuning; it is parsed like any other option.
  bool tuning = false;
  // False: `--name` is unknown on the command line and absent from the help, as for `command`,
  // whose program comes after "--" there.
  bool option = true;
  // False: a line of the file that names it is an unknown setting, as for `config` and `status`.
  bool in_file = true;
  // Checks a value and stores it, or throws Invalid. The check comes before the assignment in the
  // rows, so a throw leaves the Settings as they were. A flag gets "true" from the command line
  // and the written word from the file.
  std::function<void(Settings&, const std::string&)> set;
};

// "yahoo 60, jquants 1800, command 10": each source's refresh or budget, joined by `comma`.
std::string PerSource(bool refresh, std::string_view comma) {
  std::string out;
  for (const SourcePace& pace : kPaces) {
    if (!out.empty()) out += comma;
    out += std::string(pace.source) + " " +
           std::to_string(refresh ? std::lround(pace.refresh) : pace.rate_limit);
  }
  return out;
}

std::string SourceDefault(bool refresh) {
  return "default: the source's: " + PerSource(refresh, ", ");
}

// The words a flag may have in the file, in either case: "Yes" and "1" are true, "on" is refused.
bool FlagOf(const std::string& text) {
  std::string t = Lower(text);
  if (t == "true" || t == "yes" || t == "1") return true;
  if (t == "false" || t == "no" || t == "0") return false;
  throw Invalid{R40(text) + " is neither true nor false"};
}

// The rows, built on the first call and kept until the process ends, so that pointers from Find()
// stay good. The three booleans of a row are `tuning`, `option` and `in_file`, in that order. Rows
// appear in the help in the order they have here, and a new one needs an entry of the same name in
// JapaneseTable().
const std::vector<Setting>& Table() {
  // A row a setting, as the manual lists them.
  // clang-format off
  static const std::vector<Setting> table = {
    {"source", "NAME", "the quote source: yahoo, jquants, command or sample",
     "default yahoo", "", false, true, true,
     [](Settings& s, const std::string& v) {
       if (v != "yahoo" && v != "jquants" && v != "command" && v != "sample")
         throw Invalid{R40(v) + " is none of yahoo, jquants, command, sample"};
       s.source = v;
     }},
    {"upstream", "URL",
     "ask this scheme://host[:port] instead of the source's own; paths stay", "", "",
     false, true, true,
     [](Settings& s, const std::string& v) { s.upstream = OriginOf(v); }},
    {"refresh", "SECONDS", "least time between two upstream requests for one code",
     SourceDefault(true), "0 to 86400", false, true, true,
     [](Settings& s, const std::string& v) { s.refresh = SecondsOf(v, 86400, true); }},
    {"rate-limit", "N", "upstream requests a minute, across all codes",
     SourceDefault(false), "1 to 10000", false, true, true,
     [](Settings& s, const std::string& v) { s.rate_limit = int(WholeOf(v, 1, 10000)); }},
    {"max-codes", "N", "codes the cache holds", "default 500", "1 to 100000", false, true,
     true,
     [](Settings& s, const std::string& v) { s.max_codes = int(WholeOf(v, 1, 100000)); }},
    {"market-hours", "WHEN",
     "tokyo: ask upstream only while the Tokyo market can have a new answer; always: "
     "whenever a "
     "code is due (another market, night trading)",
     "default tokyo", "", false, true, true,
     [](Settings& s, const std::string& v) {
       if (v != "tokyo" && v != "always")
         throw Invalid{R40(v) + " is none of tokyo, always"};
       s.market_hours = v;
     }},
    {"closed-on", "DATES", "extra days the exchange is closed, comma-separated",
     "default none", "YYYY-MM-DD,...", false, true, true,
     [](Settings& s, const std::string& v) { s.closed_on = DatesOf(v); }},
    {"proxy", "URL", "HTTP proxy for the source",
     "default: http_proxy, https_proxy, no_proxy", "", false, true, true,
     [](Settings& s, const std::string& v) { s.proxy = ProxyOf(v); }},
    {"api-key-file", "FILE", "jquants: the file of the API key, mode 600",
     "default: $CREDENTIALS_DIRECTORY/jquants-api-key", "", false, true, true,
     [](Settings& s, const std::string& v) { s.api_key_file = PathOf(v); }},
    {"stand-in-998407", "CODE",
     "jquants: the code to show, named as a stand-in, when 998407 is asked", "", "",
     false, true, true,
     [](Settings& s, const std::string& v) { s.stand_in = StandInOf(v); }},
    {"command-timeout", "SECONDS", "command: stop PROGRAM after this long", "default 10",
     "at most 3600", false, true, true,
     [](Settings& s, const std::string& v) {
       s.command_timeout = SecondsOf(v, 3600, false);
     }},
    {"socket", "PATH", "listen on this AF_UNIX socket, mode 0600",
     "default: $XDG_RUNTIME_DIR/kabutray/quote.sock", "", false, true, true,
     [](Settings& s, const std::string& v) { s.socket = PathOf(v); }},
    {"port", "N",
     "listen on loopback TCP instead, for the demo and tests (0: a free port)", "",
     "0 to 65535", false, true, true,
     [](Settings& s, const std::string& v) {
       // WholeOf's message would speak of a whole number from 0 to 65535; it is replaced by one
       // that speaks of a port.
       try {
         s.port = int(WholeOf(v, 0, 65535));
       } catch (const Invalid&) {
         throw Invalid{R40(v) + " is no port number (0 to 65535)"};
       }
     }},
    {"host", "ADDRESS", "with --port: 127.0.0.1 or ::1", "default 127.0.0.1", "", false,
     true, true, [](Settings& s, const std::string& v) { s.host = LoopbackOf(v); }},
    {"config", "FILE", "the configuration file",
     "default: $XDG_CONFIG_HOME/kabutray/quote-service.conf", "", false, true, false,
     [](Settings& s, const std::string& v) { s.config = PathOf(v); }},
    {"status", "",
     "ask the running service (at --socket, --port, KABUTRAY_QUOTE_ORIGIN or the default "
     "socket) what it did per code, and print it",
     "", "", false, true, false,
     [](Settings& s, const std::string& v) { s.status = FlagOf(v); }},
    {"quiet", "", "no request log on stderr", "", "", false, true, true,
     [](Settings& s, const std::string& v) { s.quiet = FlagOf(v); }},
    {"idle-timeout", "SECONDS", "close a connection idle this long", "default 30",
     "at most 3600", false, true, true,
     [](Settings& s, const std::string& v) {
       s.idle_timeout = SecondsOf(v, 3600, false);
     }},
    {"before-open", "",
     "sample: start with the session closed (a date in the time place)", "", "", false,
     true, true, [](Settings& s, const std::string& v) { s.before_open = FlagOf(v); }},
    {"seed", "N", "sample: seed for the price moves", "", "0 to 4294967295", false, true,
     true,
     [](Settings& s, const std::string& v) {
       s.seed = (unsigned long long)WholeOf(v, 0, 4294967295LL);
     }},
    {"as-of", "DATE", "sample: serve the quotes of that day", "", "YYYY-MM-DD", false,
     true, true, [](Settings& s, const std::string& v) { s.as_of = DateOf(v); }},
    {"answer-within", "SECONDS", "answer a client within this long, quote or not",
     "default 2", "at most 60", true, true, true,
     [](Settings& s, const std::string& v) {
       s.answer_within = SecondsOf(v, 60, false);
     }},
    {"backoff", "SECONDS", "first wait after a fault without Retry-After; doubles",
     "default 10", "at most 3600", true, true, true,
     [](Settings& s, const std::string& v) { s.backoff = SecondsOf(v, 3600, false); }},
    {"backoff-max", "SECONDS", "longest such wait", "default 600", "at most 86400", true,
     true, true,
     [](Settings& s, const std::string& v) {
       s.backoff_max = SecondsOf(v, 86400, false);
     }},
    {"drop-after", "SECONDS",
     "forget a code nobody asked for this long, raised to twice the refresh if less",
     "default 600", "at most 604800", true, true, true,
     [](Settings& s, const std::string& v) {
       s.drop_after = SecondsOf(v, 604800, false);
     }},
    {"upstream-timeout", "SECONDS", "time bound of one upstream request", "default 10",
     "at most 300", true, true, true,
     [](Settings& s,
        const std::string& v) { s.upstream_timeout = SecondsOf(v, 300, false); }},
    {"pretend-now", "TIME",
     "run the clock as if the service started at this time, which then moves on (for "
     "tests and "
     "demos)",
     "", "ISO 8601 with an offset", true, true, true,
     [](Settings& s, const std::string& v) {
       auto at = ParseInstant(v);
       if (!at)
         throw Invalid{
             R40(v) +
             " is no ISO 8601 time with an offset, such as 2026-12-18T10:00:00+09:00"};
       s.pretend_now = at;
     }},
    {"command", "PROGRAM",
     "command: PROGRAM ARGS..., split as a shell would but run with no shell", "", "",
     false, false, true,
     [](Settings& s, const std::string& v) { s.command = ProgramOf(v); }},
  };
  // clang-format on
  return table;
}

// Each setting's help in Japanese (UTF-8): its words, its default and its values.
struct Japanese {
  std::string help, default_text, limits;
};

// Keyed by the names of Table()'s rows. HelpOf looks them up with at(), which throws for a name
// that is not here, so a row missing from this table ends the Japanese help with an exception
// while the English help still works.
const std::map<std::string, Japanese>& JapaneseTable() {
  auto is = [](std::string_view value) { return Fill(jp::kDefaultIs, {value}); };
  auto at = [](std::string_view where) { return Fill(jp::kDefaultColon, {where}); };
  auto range = [](std::string_view low, std::string_view high) {
    return Fill(jp::kRange, {low, high});
  };
  auto most = [](std::string_view value) { return Fill(jp::kAtMost, {value}); };
  static const std::map<std::string, Japanese> table = {
      {"source", {Utf8Of(jp::kSourceHelp), is("yahoo"), ""}},
      {"upstream", {Utf8Of(jp::kUpstreamHelp), "", ""}},
      {"refresh",
       {Utf8Of(jp::kRefreshHelp),
        Fill(jp::kPerSourceDefault, {PerSource(true, Utf8Of(jp::kComma))}), range("0", "86400")}},
      {"rate-limit",
       {Utf8Of(jp::kRateLimitHelp),
        Fill(jp::kPerSourceDefault, {PerSource(false, Utf8Of(jp::kComma))}), range("1", "10000")}},
      {"max-codes", {Utf8Of(jp::kMaxCodesHelp), is("500"), range("1", "100000")}},
      {"market-hours", {Utf8Of(jp::kMarketHoursHelp), is("tokyo"), ""}},
      {"closed-on", {Utf8Of(jp::kClosedOnHelp), Utf8Of(jp::kNoDefault), "YYYY-MM-DD,..."}},
      {"proxy", {Utf8Of(jp::kProxyHelp), Utf8Of(jp::kProxyDefault), ""}},
      {"api-key-file",
       {Utf8Of(jp::kApiKeyFileHelp), at("$CREDENTIALS_DIRECTORY/jquants-api-key"), ""}},
      {"stand-in-998407", {Utf8Of(jp::kStandInHelp), "", ""}},
      {"command-timeout", {Utf8Of(jp::kCommandTimeoutHelp), is("10"), most("3600")}},
      {"socket", {Utf8Of(jp::kSocketHelp), at("$XDG_RUNTIME_DIR/kabutray/quote.sock"), ""}},
      {"port", {Utf8Of(jp::kPortHelp), "", range("0", "65535")}},
      {"host", {Utf8Of(jp::kHostHelp), is("127.0.0.1"), ""}},
      {"config", {Utf8Of(jp::kConfigHelp), at("$XDG_CONFIG_HOME/kabutray/quote-service.conf"), ""}},
      {"status", {Utf8Of(jp::kStatusHelp), "", ""}},
      {"quiet", {Utf8Of(jp::kQuietHelp), "", ""}},
      {"idle-timeout", {Utf8Of(jp::kIdleTimeoutHelp), is("30"), most("3600")}},
      {"before-open", {Utf8Of(jp::kBeforeOpenHelp), "", ""}},
      {"seed", {Utf8Of(jp::kSeedHelp), "", range("0", "4294967295")}},
      {"as-of", {Utf8Of(jp::kAsOfHelp), "", "YYYY-MM-DD"}},
      {"answer-within", {Utf8Of(jp::kAnswerWithinHelp), is("2"), most("60")}},
      {"backoff", {Utf8Of(jp::kBackoffHelp), is("10"), most("3600")}},
      {"backoff-max", {Utf8Of(jp::kBackoffMaxHelp), is("600"), most("86400")}},
      {"drop-after", {Utf8Of(jp::kDropAfterHelp), is("600"), most("604800")}},
      {"upstream-timeout", {Utf8Of(jp::kUpstreamTimeoutHelp), is("10"), most("300")}},
      {"pretend-now", {Utf8Of(jp::kPretendNowHelp), "", Utf8Of(jp::kTimeWithOffset)}},
      {"command", {Utf8Of(jp::kCommandHelp), "", ""}},
  };
  return table;
}

// The row of exactly this name, written without "--", or null. Abbreviations are not matched.
const Setting* Find(const std::string& name) {
  for (const Setting& s : Table())
    if (s.name == name) return &s;
  return nullptr;
}

std::string HelpOf(const Setting& s, bool japanese) {
  if (japanese) {
    const Japanese& ja = JapaneseTable().at(s.name);
    std::string text = ja.help;
    if (!ja.default_text.empty()) text += " (" + ja.default_text + ")";
    if (!ja.limits.empty()) text += Utf8Of(jp::kFullStop) + ja.limits;
    return text;
  }
  std::string text = s.help;
  if (!s.default_text.empty()) text += " (" + s.default_text + ")";
  if (!s.limits.empty()) text += "; " + s.limits;
  return text;
}

// Japanese has no spaces to break at: wrapped by columns, at a space or after a Japanese comma
// or full stop where one is near, else anywhere.
std::vector<std::string> WrapJapanese(const std::string& raw, size_t width) {
  std::string text;
  {
    std::istringstream words(raw);
    std::string word;
    while (words >> word) text += (text.empty() ? "" : " ") + word;
  }
  const std::string comma = Utf8Of(jp::kComma), full_stop = Utf8Of(jp::kFullStop);
  std::vector<std::string> lines;
  std::vector<std::string> line;  // characters
  size_t used = 0;
  size_t cut = 0;  // where to break the line, 0 for nowhere yet
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes the UTF-8 character has.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string ch = text.substr(i, n);
    i += n;
    line.push_back(ch);
    used += Columns(ch);
    if (ch == " " || ch == comma || ch == full_stop) cut = line.size();
    if (used > width) {
      // A break near the start of the line would leave it mostly empty, so it is used only beyond
      // the middle: with 20 characters on the line, a cut after 11 is taken and one after 10 is
      // not.
      size_t at = cut && cut > line.size() / 2 ? cut : line.size() - 1;
      std::string head, rest;
      for (size_t k = 0; k < line.size(); ++k) (k < at ? head : rest) += line[k];
      while (!head.empty() && head.back() == ' ') head.pop_back();
      lines.push_back(head);
      size_t first = rest.find_first_not_of(' ');
      rest = first == std::string::npos ? "" : rest.substr(first);
      line.clear();
      for (size_t k = 0; k < rest.size();) {
        unsigned char d = static_cast<unsigned char>(rest[k]);
        size_t m = d < 0x80 ? 1 : d < 0xE0 ? 2 : d < 0xF0 ? 3 : 4;
        line.push_back(rest.substr(k, m));
        k += m;
      }
      used = Columns(rest);
      // The remainder holds no break place: either the line was cut after its last one, or the
      // remainder is the single character that overflowed, and that was none, or it would have
      // been the cut itself.
      cut = 0;
    }
  }
  std::string last;
  for (auto& ch : line) last += ch;
  if (!last.empty()) lines.push_back(last);
  return lines;
}

// Fills lines greedily with whole words, dropping repeated spaces. Width is counted in bytes,
// which suits the English texts. A word longer than `width` is not split and gets a line of its
// own.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string Help() {
  bool japanese = EnvironmentWantsJapanese();
  size_t columns = 80;
  if (const char* c = std::getenv("COLUMNS")) {
    long n = std::strtol(c, nullptr, 10);
    if (n > 10) columns = size_t(n);
  }
  size_t width = columns - 2 - 24;
  std::string usage = kUsage;
  if (japanese) usage = Utf8Of(jp::kUsageLead) + usage.substr(7);
  std::string out = usage + "\n" + (japanese ? Utf8Of(jp::kHelpDescription) : kDescription) + "\n" +
                    (japanese ? Utf8Of(jp::kOptionsHeading) : "options:") + "\n";
  auto entry = [&](const std::string& invocation, const std::string& help) {
    std::string head = "  " + invocation;
    auto lines = japanese ? WrapJapanese(help, std::max<size_t>(width, 11))
                          : Wrap(help, std::max<size_t>(width, 11));
    // Help texts start in column 24. An invocation of up to 22 characters leaves at least two
    // spaces before that column and shares its line with the text; a longer one such as "
    // --command-timeout SECONDS", 27 characters, is printed alone with the text below it.
    if (head.size() <= 22) {
      head += std::string(24 - head.size(), ' ');
    } else {
      out += head + "\n";
      head = std::string(24, ' ');
    }
    for (size_t i = 0; i < lines.size(); ++i)
      out += (i == 0 ? head : std::string(24, ' ')) + lines[i] + "\n";
  };
  entry("-h, --help", japanese ? Utf8Of(jp::kHelpHelp) : "show this help message and exit");
  for (bool tuning : {false, true}) {
    if (tuning)
      out += "\n" +
             (japanese ? Utf8Of(jp::kTuningHeading)
                       : "tuning (the defaults suit a desktop; tests shorten them):") +
             "\n";
    for (const Setting& s : Table()) {
      if (!s.option || s.tuning != tuning) continue;
      entry("--" + s.name + (s.metavar.empty() ? "" : " " + s.metavar), HelpOf(s, japanese));
    }
  }
  return out + "\n" + (japanese ? Utf8Of(jp::kHelpEpilog) : kEpilog);
}

// For faults of the command line only: it ends the process, so callers go on as if the test had
// passed, without a return. A fault in the file goes to Parsed::problem instead.
[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << kUsage << kProg << ": error: " << message << "\n" << std::flush;
  std::exit(2);
}

std::string DefaultConfig() {
  const char* home = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // A relative XDG_CONFIG_HOME is ignored, as the base directory specification asks, and the
  // folder under HOME is used.
  if (home && home[0] == '/') {
    folder = home;
  } else {
    const char* user = std::getenv("HOME");
    folder = std::string(user ? user : "") + "/.config";
  }
  return folder + "/kabutray/quote-service.conf";
}

// A complete message about the file, with its path and mostly a line number. Unlike Invalid it
// needs nothing put in front; ParseSettings and ConfigTextProblem turn it into the text they
// return.
struct FileError {
  std::string text;
};

// Lines as an editor shows them: ended by a newline (CRLF too); a form feed or a vertical tab
// is white space inside a line, so that line numbers are the editor's.
bool IsLineBreak(std::string_view text, size_t at, size_t& width) {
  // `width` is how many bytes the break takes, so that the caller skips both bytes of CRLF and
  // counts one line. A '\r' without a '\n' after it is no break.
  width = 1;
  if (text[at] == '\n') return true;
  if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
    width = 2;
    return true;
  }
  return false;
}

// The value without a comment after it: `#` at the start of a word, outside quotation marks.
std::string WithoutComment(const std::string& value) {
  char quote = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else if (c == '\\' && quote == '"')
        ++i;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\') {
      ++i;
    } else if (c == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(value[i - 1])))) {
      return Strip(value.substr(0, i));
    }
  }
  return value;
}

std::vector<std::pair<std::string, std::string>> ReadLines(std::string data,
                                                           const std::string& path,
                                                           std::map<std::string, int>& seen);

std::vector<std::pair<std::string, std::string>> ReadFile(const std::string& path,
                                                          std::map<std::string, int>& seen) {
  std::string data;
  // The file names the program run and where the API key is sent: one that others may write,
  // or in a folder others may write, is refused, as the key file and the socket's folder are.
  auto mode_text = [](mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return std::string(text);
  };
  // The folder is what stands before the last '/'. A bare name is in ".", and for a file directly
  // under the root the part is empty and becomes "/".
  std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (folder.empty()) folder = "/";
  struct stat folder_info = {};
  // 022 are the write bits of group and others. A folder with the sticky bit, such as one of mode
  // 1777, passes, because there users cannot rename or remove each other's files. If stat fails
  // the check is passed over, and reading the file decides.
  if (stat(folder.c_str(), &folder_info) == 0 && (folder_info.st_mode & 022) &&
      !(folder_info.st_mode & S_ISVTX))
    throw FileError{path + ": the folder " + folder + " may be written by group or others (mode " +
                    mode_text(folder_info.st_mode) + "); not used"};
  try {
    data = ReadSmall(path, kMaxFile, false, [&](const struct stat& info) {
      if (info.st_mode & 022)
        throw Refused("group or others may write it (mode " + mode_text(info.st_mode) +
                      "); not used");
      // The owner must be the user the process acts as, or root, so a file installed by the
      // administrator is accepted.
      if (info.st_uid != geteuid() && info.st_uid != 0)
        throw Refused("it belongs to another user; not used");
    });
  } catch (const Refused& why) {
    throw FileError{path + ": " + why.what()};
  }
  return ReadLines(data, path, seen);
}

// Splits a text into names and values in the order of its lines, without applying them. `seen`
// receives the line of each name, both to catch a name set twice and for callers to name the line
// when a value is refused later. The first fault throws FileError, so no partial list is returned.
std::vector<std::pair<std::string, std::string>> ReadLines(std::string data,
                                                           const std::string& path,
                                                           std::map<std::string, int>& seen) {
  if (!ValidUtf8(data)) throw FileError{path + ": not UTF-8 text"};
  // Some editors put a byte order mark first; left in place it would become part of the first
  // name.
  if (data.rfind("\xEF\xBB\xBF", 0) == 0) data = data.substr(3);
  std::vector<std::pair<std::string, std::string>> values;
  size_t at = 0;
  int number = 0;
  while (at < data.size()) {
    size_t end = at, width = 0;
    while (end < data.size() && !IsLineBreak(data, end, width)) ++end;
    std::string line = data.substr(at, end - at);
    at = end < data.size() ? end + width : end;
    ++number;
    std::string text = Strip(line);
    if (text.empty() || text[0] == '#') continue;
    std::string where = path + " line " + std::to_string(number);
    size_t eq = text.find('=');
    if (eq == std::string::npos) throw FileError{where + ": no 'name = value'"};
    // The first '=' divides, so a value may contain more of them: `command = prog --a=b # note`
    // gives the name "command" and the value "prog --a=b".
    std::string key = Strip(text.substr(0, eq)), value = WithoutComment(Strip(text.substr(eq + 1)));
    const Setting* setting = Find(key);
    if (!setting || !setting->in_file) throw FileError{where + ": unknown setting " + R40(key)};
    if (seen.count(key))
      throw FileError{where + ": " + key + " is set twice (first on line " +
                      std::to_string(seen[key]) + ")"};
    seen[key] = number;
    values.emplace_back(key, value);
  }
  return values;
}

}  // namespace

// The first fault of a configuration text, or nullopt. Values are set on a scratch Settings that
// is thrown away. Lines and single values are checked here, but not how settings fit together:
// `source = command` without a `command` line is found by ParseSettings alone.
std::optional<std::string> ConfigTextProblem(const std::string& text, const std::string& path) {
  try {
    std::map<std::string, int> seen;
    Settings s;
    for (auto& [key, value] : ReadLines(text, path, seen)) {
      try {
        // Find cannot return null here, since ReadLines has refused names that are not in the
        // table.
        Find(key)->set(s, value);
      } catch (const Invalid& error) {
        throw FileError{path + " line " + std::to_string(seen[key]) + ": " + key + ": " +
                        error.text};
      }
    }
  } catch (const FileError& error) {
    return error.text;
  }
  return std::nullopt;
}

// The rows without their set functions, for use outside this namespace block. The row `command`,
// which is no option, is among them; the last field tells it apart.
std::vector<SettingFacts> SettingsTable() {
  std::vector<SettingFacts> out;
  for (const Setting& s : Table())
    out.push_back({s.name, s.metavar, s.default_text, s.limits, s.option});
  return out;
}

// The shortest of printf's forms with six significant digits, so 86400 and 604800 print whole, but
// a bound of seven digits such as 1234567 would read 1.23457e+06.
std::string G(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Quotes a text as Python's repr does: in single quotes, unless it holds a single quote and no
// double one. So it's is shown as "it's" without a backslash, and a text with both kinds gets
// single quotes with the inner ones escaped.
std::string Repr(std::string_view text) {
  bool single =
      text.find('\'') == std::string_view::npos || text.find('"') != std::string_view::npos;
  char quote = single ? '\'' : '"';
  std::string out(1, quote);
  std::string printable;
  size_t at = 0;
  while (at < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string ch(text.substr(at, n));
    at += n;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else if (c < 0x80) {
      out += char(c);
    } else if (Printable(ch) == ch) {
      out += ch;
    } else {
      out += "\\x3f";  // not printable
    }
  }
  return out + quote;
}

// Needs a date, at least an hour, and an offset or "Z"; without an offset the instant would be
// ambiguous, so it gives nullopt. Minutes and seconds default to 0. Years outside 1970 to 9000 and
// a 60th second are refused.
std::optional<WallTime> ParseInstant(std::string_view raw) {
  static const std::regex form(
      R"(([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]{1,6})[0-9]*)?)?)?(Z|[+-][0-9]{2}(?::?[0-9]{2}(?::?[0-9]{2})?)?))");
  std::string text = Strip(raw);
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]), h = std::stoi(m[4]);
  int mi = m[5].matched ? std::stoi(m[5]) : 0, s = m[6].matched ? std::stoi(m[6]) : 0;
  std::string frac = m[7].matched ? m[7].str() : "";
  while (frac.size() < 6) frac += '0';
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(mo)),
                                  std::chrono::day(unsigned(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59 || y < 1970 || y > 9000) return std::nullopt;
  std::string zone = m[8];
  long long offset = 0;
  if (zone != "Z") {
    std::string digits;
    // Without the colons, "+09:30" and "+0930" are read alike, two digits at a time.
    for (char c : zone.substr(1))
      if (c != ':') digits += c;
    int oh = std::stoi(digits.substr(0, 2));
    int om = digits.size() >= 4 ? std::stoi(digits.substr(2, 2)) : 0;
    int os = digits.size() >= 6 ? std::stoi(digits.substr(4, 2)) : 0;
    if (oh > 23 || om > 59 || os > 59) return std::nullopt;
    offset = (oh * 3600LL + om * 60 + os) * (zone[0] == '-' ? -1 : 1);
  }
  auto local = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
               std::chrono::seconds(s) + std::chrono::microseconds(std::stoll(frac));
  // Local time is ahead of UTC by the offset, hence the subtraction: 10:00 at +09:00 is 32400
  // seconds less, 01:00 UTC.
  return WallTime(local - std::chrono::seconds(offset));
}

// Gives the origin without a trailing "/", or nullopt with the reason in `error`, which is left
// alone on success. The scheme comes back in lower case, while host and port are copied from the
// text as typed.
std::optional<std::string> CheckOrigin(const std::string& text, std::string& error) {
  Url u = Split(text);
  if ((u.scheme != "http" && u.scheme != "https") || u.host.empty()) {
    error = Repr(text) + " is no http:// or https:// origin";
    return std::nullopt;
  }
  if ((!u.path.empty() && u.path != "/") || !u.query.empty() || !u.fragment.empty() || u.has_user) {
    error = Repr(text) + ": only scheme, host and port (the paths stay the source's)";
    return std::nullopt;
  }
  if (u.bad_port) {
    error = "Port out of range 0-65535";
    return std::nullopt;
  }
  // A scheme and a host were found, so "//" is there, and its first occurrence is the one before
  // the host, because a scheme cannot contain a slash.
  size_t start = text.find("//") + 2;
  size_t end = text.find_first_of("/?#", start);
  return u.scheme + "://" +
         text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Works in a fixed order: the words before "--", the tests between options, then the file, and
// last the tests that need both. `given` first holds the names typed and later the file's as well,
// so a test for what was typed must come before the file is merged or use `typed_source`.
Parsed ParseSettings(const std::vector<std::string>& all) {
  Parsed parsed;
  Settings& s = parsed.settings;
  std::vector<std::string> argv = all;
  std::optional<std::vector<std::string>> command;
  for (size_t i = 0; i < all.size(); ++i) {
    // Only the first "--" divides. What follows belongs to the program, so a --help or a further
    // "--" there is passed on and not read here.
    if (all[i] == "--") {
      argv.assign(all.begin(), all.begin() + long(i));
      command = std::vector<std::string>(all.begin() + long(i) + 1, all.end());
      break;
    }
  }
  std::set<std::string> given;
  std::vector<std::string> unknown;
  std::optional<std::string> first_error;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word == "-h" || word == "--help") {
      std::cout << Help() << std::flush;
      // After the flush the state of cout tells whether the help was really written, for instance
      // to a full disk; if not, the exit status is 1.
      parsed.exit = std::cout ? 0 : 1;
      return parsed;
    }
    if (word == "--render-page") {
      s.render_page = true;
      continue;
    }
    std::string name = word, value;
    bool inline_value = false;
    if (word.rfind("--", 0) == 0) {
      // The first '=' divides name and value, so a value may contain more. "--socket=" counts as a
      // value that is empty, and PathOf then refuses it.
      size_t eq = word.find('=');
      if (eq != std::string::npos) {
        name = word.substr(0, eq);
        value = word.substr(eq + 1);
        inline_value = true;
      }
    }
    const Setting* setting = name.rfind("--", 0) == 0 ? Find(name.substr(2)) : nullptr;
    if (!setting || !setting->option) {
      // Unknown words are collected and reported together after the loop, so a -h further on still
      // prints the help. Words without "--" end up here too, since there are no positional
      // arguments.
      unknown.push_back(word);
      continue;
    }
    if (setting->metavar.empty()) {
      if (inline_value)
        UsageError("argument " + name + ": ignored explicit argument " + Repr(value));
      if (given.count(setting->name)) UsageError(name + " is given twice");
      given.insert(setting->name);
      setting->set(s, "true");
      continue;
    }
    if (!inline_value) {
      // A next word that starts with '-' is taken for an option and not for the value, except "-"
      // alone and negative numbers. So `--port -5` reaches the port's own message instead of
      // "expected one argument".
      static const std::regex negative(R"(-[0-9]+$|-[0-9]*\.[0-9]+$)");
      if (i + 1 >= argv.size() || (argv[i + 1].rfind("-", 0) == 0 && argv[i + 1] != "-" &&
                                   !std::regex_match(argv[i + 1], negative)))
        UsageError("argument " + name + ": expected one argument");
      value = argv[++i];
    }
    try {
      // The value is tried on a copy, so a wrong value is reported before the repetition of an
      // option is, and `s` changes only once both tests have passed.
      Settings probe = s;
      setting->set(probe, value);
      if (given.count(setting->name)) UsageError(name + " is given twice");
      s = probe;
    } catch (const Invalid& error) {
      UsageError("argument " + name + ": " + error.text);
    }
    given.insert(setting->name);
  }
  if (!unknown.empty()) {
    std::string words;
    for (auto& w : unknown) words += (words.empty() ? "" : " ") + w;
    UsageError("unrecognized arguments: " + words);
  }
  if (command) s.command = *command;
  if (command && command->empty()) UsageError("no PROGRAM after --");
  if (given.count("host") && !given.count("port") && !s.status)
    UsageError("--host goes with --port");
  if (given.count("socket") && given.count("port"))
    UsageError("--socket and --port exclude each other");
  // Neither --status nor --render-page reads the configuration file: they run on the command
  // line's settings and the defaults, and a faulty file does not stop them.
  if (!s.status && !s.render_page) {
    // A typed --source command needs its program typed as well; a `command` line in the file does
    // not serve for it.
    if (given.count("source") && s.source == "command" && !command)
      UsageError("--source command needs the program: --source command -- PROGRAM [ARGS...]");
    std::string path = s.config.value_or(DefaultConfig());
    // Remembers that the source was typed, since `given` will hold "source" after the merge also
    // when only the file names it.
    std::optional<std::string> typed_source;
    if (given.count("source")) typed_source = s.source;
    std::set<std::string> in_file;
    struct stat info = {};
    // lstat does not follow links, so a link that leads nowhere counts as present and goes on to
    // ReadFile, instead of passing for a missing file. A missing file is fine at the default path,
    // but not when --config names it.
    bool exists = lstat(path.c_str(), &info) == 0;
    if (s.config && !exists) UsageError("--config: " + path + " does not exist");
    if (exists) {
      try {
        std::map<std::string, int> seen;
        auto values = ReadFile(path, seen);
        // The whole file is tried on a copy first. One bad line then leaves `s` just as the
        // command line made it, rather than half merged, and a wrong value is reported even if an
        // option overrides it.
        Settings from_file = s;
        for (auto& [key, value] : values) {
          const Setting* setting = Find(key);
          try {
            setting->set(from_file, value);
          } catch (const Invalid& error) {
            throw FileError{path + " line " + std::to_string(seen[key]) + ": " + key + ": " +
                            error.text};
          }
        }
        for (auto& [key, value] : values) {
          in_file.insert(key);
          // What was typed wins. The program after "--" is not in `given`, as it has no option
          // name, so it needs its own test.
          if (given.count(key) || (key == "command" && command)) continue;
          Find(key)->set(s, value);
          given.insert(key);
        }
      } catch (const FileError& error) {
        parsed.problem = error.text;
      }
    }
    // A problem found already is kept: after a fault in the file none of its lines were applied,
    // so the lack of a program may be only a consequence.
    if (s.source == "command" && s.command.empty() && !parsed.problem)
      parsed.problem = path + ": source = command needs command = PROGRAM [ARGS...]";
    if (!s.command.empty() && !command) {
      // The file's program. Its source named on the command line instead (a source tried by
      // hand beside the installed service) leaves it out, as it leaves out the file's settings
      // of any other source; a file whose own source is another is told.
      if (typed_source && *typed_source != "command") {
        s.command.clear();
      } else if (s.source != "command" && !parsed.problem) {
        // `in_file` holds the file's names even where an option overrode them, and here it chooses
        // the wording: the file names another source, or it names none and the default stands.
        parsed.problem = path + ": command = is for source = command, " +
                         (in_file.count("source") ? "not source = " + s.source
                                                  : std::string("and the file sets no source")) +
                         "; set source = command, or take command out";
      }
    }
    // By now `given` covers both places, so a program after "--" is accepted if the file says
    // `source = command`. With no source named in either, it is refused, unless the file had a
    // fault: the source may then stand in lines that were not applied.
    bool source_given = given.count("source") > 0;
    if (command && source_given && s.source != "command")
      UsageError("a program after -- is for --source command, not --source " + s.source);
    if (command && !source_given && !parsed.problem)
      UsageError("a program after -- is for --source command");
  }
  // Filled in last, for --status and --render-page as well; only the return after the help leaves
  // the host unset.
  if (!s.host) s.host = "127.0.0.1";
  return parsed;
}

}  // namespace svc
