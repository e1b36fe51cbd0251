// SPDX-License-Identifier: MIT
#include "service/Upstream.h"

#include <curl/curl.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "service/Files.h"
#include "service/HttpStatus.h"
#include "service/Settings.h"

namespace svc {
namespace {

// Carries out one bounded HTTP GET through libcurl and turns the outcome into an Answer or a
// thrown Transient. While Client::Get waits in curl_easy_perform, OnHeader and OnBody fill a
// Transfer on its stack, whose too_large flag tells Get why a body was cut short. The Answer's
// methods then read the stored headers and body, and the number helpers turn JSON members into
// figures or failures. InitUpstream sets up libcurl for the whole process, so it belongs before
// the first request and before other threads start.
std::string Where(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return url;
  size_t end = url.find_first_of("/?#", start + 3);
  return url.substr(0, end);
}

struct Transfer {
  Answer answer;
  bool too_large = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Tested before appending, so the body never grows past kMaxBody. Returning less than n makes
  // libcurl stop with a plain write error, which is why the flag is needed to tell the reason.
  if (t->answer.body.size() + n > Client::kMaxBody) {
    t->too_large = true;
    return 0;
  }
  t->answer.body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    t->answer.headers.clear();  // a proxy's CONNECT answer comes first
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    // The end trim also removes the line's CRLF. A value of blanks alone becomes empty, and a
    // header sent twice keeps its last value.
    size_t b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t\r\n");
    t->answer.headers[name] = b == std::string::npos ? "" : value.substr(b, e - b + 1);
  }
  return size * count;
}

}  // namespace

void InitUpstream() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::string Answer::Header(const std::string& lower_name) const {
  auto found = headers.find(lower_name);
  return found == headers.end() ? "" : found->second;
}

// A value of digits alone is taken as seconds, and anything else is tried as an HTTP date, counted
// from the system clock. A date already past gives 0 rather than a negative wait, and text that is
// neither gives nullopt.
std::optional<double> Answer::RetryAfter() const {
  std::string value = Header("retry-after");
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string::npos)
    return std::strtod(value.c_str(), nullptr);
  time_t when = curl_getdate(value.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  return std::max(0.0, double(when - std::time(nullptr)));
}

Json Answer::ToJson() const {
  auto parsed = ParseJson(body);
  if (parsed) return *parsed;
  std::string kind = Header("content-type");
  // Drops the parameters for the message: "text/html; charset=utf-8" is reported as text/html.
  // Without a ';', substr keeps the whole value.
  kind = kind.substr(0, kind.find(';'));
  size_t b = kind.find_first_not_of(" \t"), e = kind.find_last_not_of(" \t");
  kind = b == std::string::npos ? "" : kind.substr(b, e - b + 1);
  for (char& c : kind) c = char(std::tolower(static_cast<unsigned char>(c)));
  throw Transient("HTTP " + std::to_string(status) + ": no JSON in the answer (" +
                  (kind.empty() ? "no Content-Type" : kind) + ", " + std::to_string(body.size()) +
                  " bytes)");
}

std::string Answer::Describe() const {
  std::string text = "HTTP " + std::to_string(status);
  if (*ReasonPhrase(status)) text += std::string(" ") + ReasonPhrase(status);
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    std::string where = Header("location");
    size_t q = where.find_first_of("?#");
    // The log line leaves out the target's query and fragment. If there are none, q is npos and
    // the whole location is shown.
    return text + ": redirected to " + where.substr(0, q) + " (not followed)";
  }
  return text;
}

Client::Client(std::string user_agent, std::optional<std::string> proxy, double total_seconds)
    : user_agent_(std::move(user_agent)), proxy_(std::move(proxy)), total_(total_seconds) {}

Answer Client::Get(const std::string& url, const std::vector<std::string>& headers) {
  CURL* curl = curl_easy_init();
  if (!curl) throw Transient("cannot start a request");
  // Frees the header list and the handle on every way out, the throws included. libcurl does not
  // copy the list, so it has to live until the transfer is over.
  struct Cleanup {
    CURL* curl;
    curl_slist* list = nullptr;
    ~Cleanup() {
      curl_slist_free_all(list);
      curl_easy_cleanup(curl);
    }
  } cleanup{curl};
  Transfer t;
  // Starts empty, so that a failure for which libcurl wrote no detail can be told apart and gets
  // the general text of its code.
  char error[CURL_ERROR_SIZE] = "";
  cleanup.list = curl_slist_append(cleanup.list, "Accept: application/json");
  cleanup.list = curl_slist_append(cleanup.list, "Connection: close");
  for (const std::string& h : headers) cleanup.list = curl_slist_append(cleanup.list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cleanup.list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Where the user's environment names its own trust, as the system's TLS clients take it.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
    curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
    curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
  // At least 1 ms, since libcurl takes a timeout of 0 as no limit at all: a total of 0.0004 s
  // would round to 0.
  long total_ms = std::max(1L, long(std::lround(total_ * 1000)));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_ms);
  // Connecting gets at most 5 s of the total: with 12 s in all it may take 5 s, with 3 s in all
  // the full 3 s.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(total_ms, 5000L));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // At the deadline a name lookup still under way is left to end by itself (its thread frees
  // what it holds) rather than waited for: name servers that never answer kept a fetch, and its
  // slot, for 20 s against a bound of a few.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  // Lets libcurl refuse a body whose announced length is already too large. OnBody's own count
  // catches one that comes without a length.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBody));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  if (proxy_) {
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy_->c_str());
    // An https request goes through a CONNECT tunnel, so TLS runs to the source itself, while a
    // plain http request is handed to the proxy to forward.
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, url.rfind("https:", 0) == 0 ? 1L : 0L);
  }
  CURLcode code = curl_easy_perform(curl);
  // Has to come before the general failure branch, where a body stopped by OnBody would be
  // reported as a mere write error.
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    throw Transient("the answer is larger than 4 MiB");
  if (code == CURLE_OPERATION_TIMEDOUT)
    throw Transient("no answer within " + G(total_) + " s", Failure::kUnreachable);
  if (code != CURLE_OK) {
    long os_error = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
    std::string text;
    if (code == CURLE_PEER_FAILED_VERIFICATION)
      text = std::string("certificate verify failed: ") + error;
    else if (code == CURLE_COULDNT_CONNECT && os_error)
      text = ErrorText(int(os_error));
    else
      text = *error ? error : curl_easy_strerror(code);
    // These codes mean that a connection was made and the exchange then failed, so the message
    // names the source without saying "cannot reach". Only the reply that is not HTTP counts as
    // kUnreadable; the rest stay kUnreachable.
    bool reached = code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                   code == CURLE_PARTIAL_FILE || code == CURLE_WEIRD_SERVER_REPLY;
    throw Transient((reached ? Where(url) + ": " : "cannot reach " + Where(url) + ": ") + text,
                    code == CURLE_WEIRD_SERVER_REPLY ? Failure::kUnreadable : Failure::kUnreachable,
                    text);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.answer.status);
  return std::move(t.answer);
}

std::string PercentEncode(std::string_view text, std::string_view safe) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that the shift gives an index from 0 to 15 for those above
  // 0x7F too: 0xE3 becomes %E3, and a space becomes %20.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' ||
        safe.find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string ReplaceOrigin(const std::string& address, const std::string& origin) {
  if (origin.empty()) return address;
  size_t start = address.find("://");
  // The search starts after "://", so its slashes are not taken for the path. What follows the
  // host, such as /v1/x?d=2, is kept as it stands, and an address without a path or query becomes
  // the origin alone.
  size_t path = address.find_first_of("/?", start + 3);
  return origin + (path == std::string::npos ? "" : address.substr(path));
}

Decimal Number(const Json* value, const std::string& what) {
  if (value && value->kind == Json::kNumber) return value->number;
  if (value && value->kind == Json::kOutOfRange)
    throw Transient(what + " is out of range", Failure::kRefused);
  throw Transient(what + " is " + KindName(value) + ", not a number", Failure::kRefused);
}

std::optional<Decimal> OptionalNumber(const Json* value, const std::string& what) {
  // A number too large to hold is still a failure, while a missing member or one of another kind
  // just gives nullopt.
  if (value && value->kind == Json::kOutOfRange)
    throw Transient(what + " is out of range", Failure::kRefused);
  if (value && value->kind == Json::kNumber) return value->number;
  return std::nullopt;
}

}  // namespace svc
