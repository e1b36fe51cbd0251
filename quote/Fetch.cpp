// SPDX-License-Identifier: MIT
// The quote page over HTTP, with libcurl.

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "quote/Charset.h"
#include "quote/Cp932.h"
#include "quote/Yahoo.h"

#ifndef KABU_QUOTE_ORIGIN
#error "KABU_QUOTE_ORIGIN must name the built-in quote service origin"
#endif

namespace {

constexpr const char* kOriginVariable = "KABUTRAY_QUOTE_ORIGIN";

// A stalled or endless server fails the fetch within these bounds instead of freezing the
// program. The body limit counts decoded bytes, so a compressed bomb stops there too.
constexpr long kConnectTimeoutMs = 3000;
constexpr long kTotalTimeoutMs = 5000;
constexpr std::size_t kMaxBodyBytes = kMaxQuotePageBytes;
constexpr long kMaxRedirects = 10;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char ch = text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != prefix[i]) return false;
  }
  return true;
}

// scheme://host[:port], http or https, nothing more: a path, query, fragment or credentials
// would change the request in ways no one asked for.
bool IsOrigin(std::string_view origin) {
  std::string_view rest;
  if (StartsWithNoCase(origin, "http://"))
    rest = origin.substr(7);
  else if (StartsWithNoCase(origin, "https://"))
    rest = origin.substr(8);
  else
    return false;
  if (rest.empty()) return false;
  for (char ch : rest) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte <= 0x20 || byte >= 0x7F || ch == '/' || ch == '?' || ch == '#' || ch == '@' ||
        ch == '\\')
      return false;
  }
  // A colon after the host (outside IPv6 brackets) must be followed by a port number.
  const std::size_t bracket = rest.rfind(']');
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
  }
  // Let curl judge the host and the port's range.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return false;
  const std::string text(origin);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  const bool has_host = host && *host;
  curl_free(host);
  return has_host;
}

std::string Origin() {
  const char* from_env = std::getenv(kOriginVariable);
  const bool env = from_env != nullptr;
  const std::string origin = env ? from_env : KABU_QUOTE_ORIGIN;
  if (!IsOrigin(origin)) {
    const std::string source =
        env ? std::string(kOriginVariable) : std::string("the built-in KABU_QUOTE_ORIGIN");
    throw QuoteFetchError(source + " is '" + Utf8ToCp932(origin) +
                          "'; it must be an http or https origin, scheme://host[:port], with no "
                          "path, query or fragment");
  }
  return origin;
}

// Connections (and resolved names) outlive the call, so that one server is asked over one
// kept-alive connection; each call still has a request handle of its own.
class ConnectionPool {
 public:
  ConnectionPool() : share_(curl_share_init(), curl_share_cleanup) {
    if (!share_) return;
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  CURLSH* get() const { return share_.get(); }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionPool*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionPool*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
  }
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> share_;
};

ConnectionPool& Pool() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) throw QuoteFetchError("libcurl could not be initialised");
  static ConnectionPool pool;
  return pool;
}

struct Body {
  std::string bytes;
  bool too_large = false;
};

std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (n > kMaxBodyBytes - body->bytes.size()) {
    body->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  body->bytes.append(data, n);
  return n;
}

using Request = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

}  // namespace

std::string FetchQuotePage(int code) {
  const std::string url = Origin() + "/q?s=" + std::to_string(code) + "&d=c&k=c3&z=m&h=on";
  ConnectionPool& pool = Pool();

  Request request(curl_easy_init(), curl_easy_cleanup);
  if (!request) throw QuoteFetchError("libcurl could not create a request");
  CURL* curl = request.get();
  char error[CURL_ERROR_SIZE] = "";
  Body body;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM in a program with an event loop
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (pool.get()) curl_easy_setopt(curl, CURLOPT_SHARE, pool.get());

  const CURLcode result = curl_easy_perform(curl);
  // The bound is met either here (Append) or by libcurl itself: for a body of announced length,
  // and in newer releases (8.14 on Debian 13) also while it streams. libcurl's own error text
  // then changes from release to release; the message is one for all.
  if (body.too_large || result == CURLE_FILESIZE_EXCEEDED)
    throw QuoteFetchError(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
  if (result != CURLE_OK) throw QuoteFetchError(*error ? error : curl_easy_strerror(result));

  const char* content_type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
  try {
    return BodyToCp932(body.bytes, content_type ? content_type : "");
  } catch (const std::runtime_error& failure) {
    throw QuoteFetchError(failure.what());
  }
}
