// SPDX-License-Identifier: MIT
#include "service/StatusClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "service/Files.h"
#include "service/Render.h"
#include "service/Words.h"
#include "text/Language.h"

namespace svc {
namespace {

// Asks a running quote service for its status over HTTP, through TCP or a unix socket, and prints
// the answer as a short report in English or Japanese. RunStatus drives it: Where turns the
// settings and environment into a Target, Ask fetches and parses the JSON, and StatusReport turns
// that into lines. Where and Ask give up by throwing Failed, which RunStatus catches, prints on
// stderr and turns into exit code 1. The report itself doesn't throw Failed: fields that are
// missing or of an unexpected kind become placeholders or are left out.
constexpr const char* kProg = "kabu-quote-service --status";
// Ask's timeout message spells out "5 s", and its size message "16 MiB", so a change here or to
// kMaxBody needs the texts changed too.
constexpr long kSeconds = 5;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

// Why there is no status, in the user's terms: English, and Japanese where it differs.
struct Failed {
  std::string text;
  std::string japanese;
  // An empty `japanese` falls back to the English, as for the system error texts Ask passes on.
  std::string Say(bool ja) const { return ja && !japanese.empty() ? japanese : text; }
};

// `shown` is for messages and `url` is what gets requested; an empty `socket` means plain TCP.
struct Target {
  std::string shown, url, socket;
};

// The first of these that is set wins: the port, the socket setting, KABUTRAY_QUOTE_ORIGIN, then
// the default socket under XDG_RUNTIME_DIR. An origin variable that is set but empty counts as
// unset.
Target Where(const Settings& s) {
  if (s.port) {
    std::string host = s.host.value_or("127.0.0.1");
    std::string hostport = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    hostport += ":" + std::to_string(*s.port);
    return {"http://" + hostport, "http://" + hostport + "/_status", ""};
  }
  std::optional<std::string> path = s.socket;
  const char* origin_env = std::getenv("KABUTRAY_QUOTE_ORIGIN");
  std::string origin = origin_env ? origin_env : "";
  if (!path && !origin.empty() && origin.rfind("unix:", 0) != 0) {
    std::string error;
    std::string scheme = origin.substr(0, origin.find(':'));
    auto checked = CheckOrigin(origin, error);
    if (!checked)
      throw Failed{"KABUTRAY_QUOTE_ORIGIN " + Repr(origin.substr(0, 80)) +
                       " is no http://, https:// or unix: origin",
                   Fill(jp::kNoOrigin, {Repr(origin.substr(0, 80))})};
    return {origin, *checked + "/_status", ""};
  }
  // Other origins have returned or thrown by now, so the five characters dropped are "unix:", and
  // "unix:/run/q.sock" leaves "/run/q.sock".
  if (!path && !origin.empty()) path = origin.substr(5);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!path) path = "kabutray/quote.sock";
  // A relative path, the default included, is taken under the runtime directory: with
  // /run/user/1000 the default becomes /run/user/1000/kabutray/quote.sock. An absolute path needs
  // no XDG_RUNTIME_DIR at all.
  if ((*path)[0] != '/') {
    if (!runtime || runtime[0] != '/')
      throw Failed{"XDG_RUNTIME_DIR is unset or not absolute: give --socket PATH",
                   Utf8Of(jp::kNoRuntimeDir)};
    path = std::string(runtime) + "/" + *path;
  }
  // "localhost" only completes the URL; the connection goes to the socket path.
  return {"unix:" + *path, "http://localhost/_status", *path};
}

// libcurl hands over the body in pieces. Returning a count other than the one given makes it stop
// with CURLE_WRITE_ERROR, which Ask reports as an answer that is too large.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() + size * count > kMaxBody) return 0;
  body->append(data, size * count);
  return size * count;
}

Json Ask(const Target& t) {
  CURL* curl = curl_easy_init();
  std::string body;
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, t.url.c_str());
  if (!t.socket.empty()) curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, t.socket.c_str());
  // "*" turns off proxies for every host, including those set in the environment, so the service
  // is asked directly.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // This can refuse early when the server announces the length; OnBody holds the same limit for
  // answers that don't.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBody));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode code = curl_easy_perform(curl);
  long status = 0, os_error = 0;
  // Both values live in the handle, so they must be read before the cleanup frees it.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  curl_easy_cleanup(curl);
  if (code == CURLE_FILESIZE_EXCEEDED || code == CURLE_WRITE_ERROR)
    throw Failed{"the answer is larger than 16 MiB", Utf8Of(jp::kAnswerTooLarge)};
  if (code == CURLE_OPERATION_TIMEDOUT)
    throw Failed{"no answer within 5 s", Utf8Of(jp::kNoAnswerWithin)};
  if (code == CURLE_PARTIAL_FILE) throw Failed{"the answer broke off", Utf8Of(jp::kAnswerBrokeOff)};
  if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL)
    throw Failed{"the answer is no HTTP", Utf8Of(jp::kAnswerNoHttp)};
  if (code != CURLE_OK) {
    // The system's own error says most, then libcurl's message, then a general phrase if the
    // buffer stayed empty.
    if (os_error) throw Failed{ErrorText(int(os_error)), ""};
    throw Failed{*error ? error : "the connection failed",
                 *error ? std::string(error) : Utf8Of(jp::kConnectionFailed)};
  }
  // Redirects aren't followed, so a 302 also ends here.
  if (status != 200)
    throw Failed{"no status there (HTTP " + std::to_string(status) + ")",
                 Fill(jp::kNoStatusThere, {std::to_string(status)})};
  auto parsed = ParseJson(body);
  if (!parsed) throw Failed{"the answer is no JSON", Utf8Of(jp::kAnswerNoJson)};
  if (parsed->kind != Json::kObject)
    throw Failed{"the answer is no JSON object", Utf8Of(jp::kAnswerNoJsonObject)};
  return *parsed;
}

// A scalar as display text, cut to 200 characters. Null, booleans, arrays and objects give
// `unknown`, as does a missing value.
std::string Text(const Json* v, const std::string& unknown = "?") {
  if (!v || v->kind == Json::kNull || v->kind == Json::kBool) return unknown;
  if (v->kind == Json::kNumber) {
    std::string t = v->number.text;
    // A JSON float as Python's %g shows it.
    if (t.find_first_of(".eE") != std::string::npos) return G(std::strtod(t.c_str(), nullptr));
    return t.substr(0, 200);
  }
  if (v->kind == Json::kString) {
    // The first 200 characters.
    size_t at = 0;
    int n = 0;
    while (at < v->string.size() && n < 200) {
      unsigned char c = static_cast<unsigned char>(v->string[at]);
      // The lead byte gives the length of a UTF-8 character, so the cut falls between characters:
      // 200 kana of three bytes each keep 600 bytes. If a broken tail takes `at` past the end,
      // substr stops at the end.
      at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++n;
    }
    return v->string.substr(0, at);
  }
  return unknown;
}

// Lets callers chain Get without checking: anything but an object becomes one shared empty object.
// Otherwise the result refers into `v` and lives only as long as it does.
const Json& Object(const Json* v) {
  static const Json empty = [] {
    Json j;
    j.kind = Json::kObject;
    return j;
  }();
  return v && v->kind == Json::kObject ? *v : empty;
}

// Truth as in Python: a missing value, null, false, zero and empty strings, arrays or objects are
// false.
bool Truthy(const Json* v) {
  if (!v) return false;
  switch (v->kind) {
    case Json::kNull:
      return false;
    case Json::kBool:
      return v->boolean;
    case Json::kNumber:
      return v->number.Sign() != 0;
    case Json::kOutOfRange:
      return true;
    case Json::kString:
      return !v->string.empty();
    case Json::kArray:
      return !v->items.empty();
    case Json::kObject:
      return !v->keys.empty();
  }
  return false;
}

}  // namespace

// `text` padded with spaces to `columns` columns (a Japanese character takes two).
std::string Label(const std::string& text, size_t columns) {
  size_t used = Columns(text);
  // "last error:" takes 11 columns, so 15 adds four spaces. Text that already fills the width
  // still gets one, keeping it apart from the value.
  return text + std::string(columns > used ? columns - used : 1, ' ');
}

std::string StatusReport(const std::string& shown, const Json& status, bool japanese) {
  // The report's words; what the service says (its delay, terms, errors) stays as it says it.
  auto w = [&](const char* en, std::string_view ja) {
    return japanese ? Utf8Of(ja) : std::string(en);
  };
  auto label = [&](const char* en, std::string_view ja) {
    return "  " + Label(w(en, ja) + ":", 15);
  };
  std::vector<std::string> lines = {w("service", jp::kServiceWord) + ": " + shown};
  const Json* source = status.Get("source");
  if (!source || source->kind == Json::kNull) {
    lines.push_back(w("source", jp::kSourceWord) + ": " + w("none", jp::kNoneWord));
  } else if (japanese) {
    lines.push_back(Fill(jp::kSourceLine,
                         {Text(source), Text(status.Get("address")), Text(status.Get("refresh")),
                          Text(status.Get("upstream_requests"), "0")}));
  } else {
    lines.push_back("source: " + Text(source) + " (" + Text(status.Get("address")) + "), refresh " +
                    Text(status.Get("refresh")) + " s, " +
                    Text(status.Get("upstream_requests"), "0") + " upstream requests");
  }
  if (source && source->kind != Json::kNull) {
    lines.push_back("  " + w("delay", jp::kDelayWord) + ": " + Text(status.Get("delay")));
    lines.push_back("  " + w("terms", jp::kTermsWord) + ": " + Text(status.Get("terms")));
    const Json* limit = status.Get("rate_limit");
    if (limit && limit->kind != Json::kNull)
      lines.push_back(japanese ? "  " + Fill(jp::kRateLimitLine, {Text(limit)})
                               : "  rate limit: " + Text(limit) + " upstream requests a minute");
  }
  const Json& market = Object(status.Get("market"));
  const Json* open = market.Get("open");
  // Only an explicit false says the market is closed; a missing or non-boolean `open` adds no
  // line.
  if (open && open->kind == Json::kBool && !open->boolean) {
    const Json* until = market.Get("closed_until");
    bool none = !until || until->kind == Json::kNull;
    if (japanese)
      lines.push_back(Utf8Of(jp::kMarketClosed) +
                      (none ? std::string() : Fill(jp::kOpensAt, {Text(until)})));
    else
      lines.push_back("market closed" + (none ? std::string() : " until " + Text(until)));
  }
  if (Truthy(status.Get("paused_until")))
    lines.push_back(japanese
                        ? Fill(jp::kPausedUntil, {Text(status.Get("paused_until"))})
                        : "upstream requests paused until " + Text(status.Get("paused_until")));
  if (Truthy(status.Get("problem")))
    lines.push_back(w("problem", jp::kProblemWord) + ": " + Text(status.Get("problem")));
  const Json* codes = status.Get("codes");
  // A non-empty value that isn't an object shows "?", while a missing, null or empty one means no
  // code was asked for. Past both tests, `codes` is a non-empty object.
  if (Truthy(codes) && codes->kind != Json::kObject) {
    lines.push_back(w("codes", jp::kCodesWord) + ": ?");
  } else if (!Truthy(codes)) {
    lines.push_back(w("no code asked for yet", jp::kNoCodeYet));
  } else {
    for (size_t i = 0; i < codes->keys.size(); ++i) {
      // `keys` and `values` run in parallel, so one index serves both.
      const Json& e = Object(&codes->values[i]);
      lines.push_back(codes->keys[i].substr(0, 20) + ": " + Text(e.Get("source")));
      lines.push_back(label("last success", jp::kLastSuccess) +
                      Text(e.Get("last_success"), w("none yet", jp::kNoneYet)));
      const Json* error = e.Get("last_error");
      // An error that is set but isn't an object prints as "? ?", since Object gives an empty one.
      lines.push_back(label("last error", jp::kLastError) +
                      (!Truthy(error) ? w("none", jp::kNoneWord)
                                      : Text(Object(error).Get("time")) + " " +
                                            Text(Object(error).Get("text"))));
      lines.push_back(label("next request", jp::kNextRequest) + Text(e.Get("next_request")));
    }
  }
  std::string out;
  for (auto& line : lines) out += Marked(line) + "\n";
  return out;
}

int RunStatus(const Settings& settings) {
  bool japanese = EnvironmentWantsJapanese();
  Target target;
  try {
    target = Where(settings);
  } catch (const Failed& error) {
    std::cerr << kProg << ": " << error.Say(japanese) << "\n";
    return 1;
  }
  Json status;
  try {
    status = Ask(target);
  } catch (const Failed& error) {
    if (japanese)
      std::cerr << kProg << ": " << Fill(jp::kNoAnswerFrom, {target.shown, error.Say(true)})
                << "\n";
    else
      std::cerr << kProg << ": no answer from " << target.shown << ": " << error.text << "\n";
    return 1;
  }
  // The flush makes a failed write, such as to a full disk, show in the stream's state before the
  // check below.
  std::cout << StatusReport(target.shown, status, japanese) << std::flush;
  if (!std::cout) {
    std::cerr << kProg << ": "
              << (japanese ? Utf8Of(jp::kCannotPrintStatus) : "cannot print the status on stdout")
              << ": " << ErrorText(errno) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace svc
