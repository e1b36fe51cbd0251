// SPDX-License-Identifier: MIT
// The quote page over HTTP, with libcurl: over TCP to http(s)://host[:port], or over the
// user's own unix socket (unix:PATH), where the packaged quote service listens.

#include <curl/curl.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quote/Charset.h"
#include "quote/Fetch.h"
#include "quote/FetchSettings.h"
#include "text/Cp932.h"
#include "text/Literals.h"

namespace {

constexpr const char* kOriginVariable = "KABUTRAY_QUOTE_ORIGIN";
constexpr const char* kRuntimeDirVariable = "XDG_RUNTIME_DIR";
constexpr std::string_view kUnixPrefix = "unix:";

// The service's own words (a header marks them) are shown in a message box and on a terminal:
// one line, at most this many bytes of code page 932.
constexpr std::size_t kMaxServiceMessageBytes = 400;
constexpr const char* kServiceErrorHeader = "Kabu-Quote-Service-Error";
constexpr const char* kServiceStateHeader = "Kabu-Quote-Service-State";
constexpr const char* kServiceNoticeHeader = "Kabu-Quote-Service-Notice";

// What makes the packaged socket unit listen in a session that was already running when the
// package came (a new login does it too).
constexpr std::string_view kEnableSocketCommand =
    "systemctl --user daemon-reload && systemctl --user enable --now kabu-quote-service.socket";

// Where a user manager looks for the packaged socket unit: the install's own prefix, the
// package's, the administrator's and the user's.
constexpr std::string_view kSocketUnit = "kabu-quote-service.socket";

constexpr std::string_view kServiceSilentWords =
    "The quote service kabu-quote-service does not answer; it may fail to start and be restarted "
    "again and again. See `systemctl --user status kabu-quote-service` and "
    "`journalctl --user -u kabu-quote-service`.";
constexpr std::string_view kServiceRemovedWords =
    "The quote service kabu-quote-service is not installed (its package seems to have been "
    "removed); install the package again to get quotes.";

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

// Where one fetch goes: the URL, and the socket it is sent over when the origin is one.
struct Target {
  std::string url_base;  // scheme://host[:port], without the request target
  std::string socket;    // empty for TCP
};

std::string OriginSource(bool env) {
  return env ? std::string(kOriginVariable) : std::string("the built-in KABU_QUOTE_ORIGIN");
}

// unix:PATH. A relative PATH lies in the user's runtime directory, where systemd's socket unit
// puts the user's own service; an absolute one is taken as it is.
Target UnixTarget(std::string_view origin, bool env) {
  const std::string path(origin.substr(kUnixPrefix.size()));
  const std::string quoted = "'" + Utf8ToCp932(std::string(origin)) + "'";
  const auto fail = [&](const std::string& why) {
    return QuoteFetchError(OriginSource(env) + " is " + quoted + "; " + why);
  };
  if (path.empty()) throw fail("unix: must be followed by the path of a socket");
  for (char ch : path)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
      throw fail("the socket path has a control character");
  std::string socket = path;
  if (path.front() != '/') {
    const char* runtime_dir = std::getenv(kRuntimeDirVariable);
    if (!runtime_dir || runtime_dir[0] != '/')
      throw fail(std::string("a relative socket path lies in $") + kRuntimeDirVariable +
                 ", which is " + (runtime_dir ? "not an absolute path" : "not set") +
                 " (a desktop session sets it; or give an absolute path)");
    socket = std::string(runtime_dir) + "/" + path;
  }
  if (socket.size() >= sizeof(sockaddr_un::sun_path))
    throw fail("the socket path '" + Utf8ToCp932(socket) + "' is longer than the " +
               std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes a socket path may have");
  return {"http://localhost", socket};
}

Target ResolveOrigin() {
  const char* from_env = std::getenv(kOriginVariable);
  const bool env = from_env != nullptr;
  const std::string origin = env ? from_env : kBuiltInQuoteOrigin;
  if (StartsWithNoCase(origin, kUnixPrefix)) return UnixTarget(origin, env);
  if (!IsOrigin(origin))
    throw QuoteFetchError(OriginSource(env) + " is '" + Utf8ToCp932(origin) +
                          "'; it must be an http or https origin, scheme://host[:port], with no "
                          "path, query or fragment, or unix:PATH for a socket");
  return {origin, {}};
}

// Connections (and resolved names) outlive the call, so that one server is asked over one
// kept-alive connection; each call still has a request handle of its own.
class ConnectionPool {
 public:
  ConnectionPool() : share_(curl_share_init(), curl_share_cleanup) {
    if (!share_) return;
    // A share without its locks is unsafe across threads, and one without its data is of no
    // use: short of any of these, each request goes without (get() is null).
    CURLSH* share = share_.get();
    if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, this) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
      share_.reset();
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
  if (n > kMaxQuotePageBytes - body->bytes.size()) {
    body->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  body->bytes.append(data, n);
  return n;
}

using Request = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Every option matters (the protocol restriction above all): one libcurl refuses ends the fetch
// before anything is sent.
template <typename Value>
void SetOption(CURL* curl, CURLoption option, const char* name, Value value) {
  const CURLcode result = curl_easy_setopt(curl, option, value);
  if (result != CURLE_OK)
    throw QuoteFetchError(std::string("libcurl refused ") + name + ": " +
                          curl_easy_strerror(result));
}
#define KABU_SET(curl, option, value) SetOption(curl, option, #option, value)

// The service's one line, as a message box or a terminal may show it: up to the first line
// break, every other control character made "?", cut on a character boundary.
std::string ServiceMessage(std::string_view cp932) {
  const std::size_t line_end = cp932.find_first_of("\r\n");
  std::string line(cp932.substr(0, line_end));
  // Trail bytes of code page 932 are 0x40 and above, so these bytes are whole characters.
  for (char& ch : line)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  std::size_t cut = 0;
  while (cut < line.size()) {
    const std::size_t width = IsLeadByte(static_cast<unsigned char>(line[cut])) ? 2 : 1;
    if (cut + width > kMaxServiceMessageBytes) break;
    cut += width;
  }
  if (cut < line.size()) line = line.substr(0, cut) + "...";
  if (line.find_first_not_of(' ') == std::string::npos)
    return "the quote service reported an error without saying which";
  return line;
}

// A header's value, or the empty text when the answer has none.
std::string HeaderValue(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header->value)
    return {};
  return header->value;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The notice header's UTF-8 line, percent-encoded so that it stays ASCII; a "%" without two hex
// digits after it is taken as it stands.
std::string PercentDecoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The socket the built-in origin names, the one the packaged socket unit makes; empty if that
// origin is no socket, or names none here.
std::string BuiltInSocket() {
  if (!StartsWithNoCase(kBuiltInQuoteOrigin, kUnixPrefix)) return {};
  try {
    return UnixTarget(kBuiltInQuoteOrigin, false).socket;
  } catch (const QuoteFetchError&) {
    return {};
  }
}

// Whether a user manager could still find the packaged socket unit. Once the package is removed
// it is in none of these folders, and enabling it would not help.
bool SocketUnitInstalled() {
  std::vector<std::string> folders = {std::string(kInstallPrefix) + "/lib/systemd/user",
                                      "/usr/lib/systemd/user", "/etc/systemd/user"};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config && config[0] == '/')
    folders.push_back(std::string(config) + "/systemd/user");
  else if (home && home[0] == '/')
    folders.push_back(std::string(home) + "/.config/systemd/user");
  for (const std::string& folder : folders)
    if (access((folder + "/" + std::string(kSocketUnit)).c_str(), F_OK) == 0) return true;
  return false;
}

// libcurl's words, which carry the system's (strerror) in the locale's character set.
std::string CurlWords(CURLcode result, const char* error) {
  return LocaleToCp932(*error ? error : curl_easy_strerror(result));
}

// A socket that is not there, or not the user's, says more than libcurl's words for it, which
// name a host and a port that were never asked. Where the packaged unit's socket is missing, it
// also says how to make it, or, when the unit has gone with its package, that it has; where that
// socket takes no request or gives no answer (the service fails to start, as where its sandbox
// cannot be set up, and systemd restarts it), it names the service and where its failure is
// told. Both languages.
std::string SocketFailure(CURL* curl, const std::string& socket, CURLcode result,
                          const char* error) {
  long os_errno = 0;
  if (result == CURLE_COULDNT_CONNECT &&
      curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno) != CURLE_OK)
    os_errno = 0;
  const std::string why = os_errno != 0 ? LocaleToCp932(std::strerror(static_cast<int>(os_errno)))
                                        : CurlWords(result, error);
  const std::string where = "the quote service at the socket " + Utf8ToCp932(socket);
  const bool built_in = socket == BuiltInSocket();
  if (result != CURLE_COULDNT_CONNECT) {
    std::string message = where + " does not answer: " + why;
    if (built_in)
      message +=
          ". " + std::string(cp932::kQuoteServiceSilent) + " / " + std::string(kServiceSilentWords);
    return message;
  }
  std::string message = "cannot connect to " + where + ": " + why;
  if (built_in && os_errno == ENOENT && !SocketUnitInstalled()) {
    message +=
        ". " + std::string(cp932::kQuoteServiceRemoved) + " / " + std::string(kServiceRemovedWords);
  } else if (built_in && os_errno == ENOENT) {
    std::string japanese(cp932::kNoQuoteSocket);
    japanese.replace(japanese.find("%s"), 2, kEnableSocketCommand);
    message += ". " + japanese + " / There is no such socket: run `" +
               std::string(kEnableSocketCommand) + "`, or log in again.";
  } else if (built_in && os_errno == ECONNREFUSED) {
    // The socket's file is left, but systemd no longer listens on it: its unit has failed.
    message +=
        ". " + std::string(cp932::kQuoteServiceSilent) + " / " + std::string(kServiceSilentWords);
  }
  return message;
}

// What fails a fetch over a socket in the service's own way rather than libcurl's.
bool IsSocketFailure(CURLcode result) {
  return result == CURLE_COULDNT_CONNECT || result == CURLE_OPERATION_TIMEDOUT ||
         result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR;
}

}  // namespace

std::string FetchQuotePage(int code, std::string* notice) {
  if (notice) notice->clear();
  const Target target = ResolveOrigin();
  const std::string url = target.url_base + "/q?s=" + std::to_string(code) + "&d=c&k=c3&z=m&h=on";
  ConnectionPool& pool = Pool();

  Request request(curl_easy_init(), curl_easy_cleanup);
  if (!request) throw QuoteFetchError("libcurl could not create a request");
  CURL* curl = request.get();
  char error[CURL_ERROR_SIZE] = "";
  Body body;
  KABU_SET(curl, CURLOPT_ERRORBUFFER, error);
  KABU_SET(curl, CURLOPT_URL, url.c_str());
  KABU_SET(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!target.socket.empty()) {
    KABU_SET(curl, CURLOPT_UNIX_SOCKET_PATH, target.socket.c_str());
    // The socket is on this machine: no proxy of the environment stands between.
    KABU_SET(curl, CURLOPT_NOPROXY, "*");
  }
  KABU_SET(curl, CURLOPT_FOLLOWLOCATION, 1L);
  KABU_SET(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  KABU_SET(curl, CURLOPT_MAXREDIRS, kQuoteMaxRedirects);
  KABU_SET(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  KABU_SET(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  KABU_SET(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  KABU_SET(curl, CURLOPT_CONNECTTIMEOUT_MS, kQuoteConnectTimeoutMs);
  KABU_SET(curl, CURLOPT_TIMEOUT_MS, kQuoteTotalTimeoutMs);
  KABU_SET(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxQuotePageBytes));
  KABU_SET(curl, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM in a program with an event loop
  KABU_SET(curl, CURLOPT_WRITEFUNCTION, Append);
  KABU_SET(curl, CURLOPT_WRITEDATA, &body);
  if (pool.get()) KABU_SET(curl, CURLOPT_SHARE, pool.get());

  const CURLcode result = curl_easy_perform(curl);
  // The bound is met either here (Append) or by libcurl itself: for a body of announced length,
  // and in newer releases (8.14 on Debian 13) also while it streams. libcurl's own error text
  // then changes from release to release; the message is one for all.
  if (body.too_large || result == CURLE_FILESIZE_EXCEEDED)
    throw QuoteFetchError(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
  if (IsSocketFailure(result) && !target.socket.empty())
    throw QuoteFetchError(SocketFailure(curl, target.socket, result, error));
  if (result != CURLE_OK) throw QuoteFetchError(CurlWords(result, error));

  // Without a Content-Type (or libcurl's word for it) the body declares its charset, if at all.
  const char* content_type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) != CURLE_OK)
    content_type = nullptr;
  std::string page;
  try {
    page = BodyToCp932(body.bytes, content_type ? content_type : "");
  } catch (const std::runtime_error& failure) {
    throw QuoteFetchError(failure.what());
  }
  // The service says what the user must do (choose a source, mend a key file): its words, not
  // a page. Whatever the status, a body without the header is the page.
  curl_header* marker = nullptr;
  if (curl_easy_header(curl, kServiceErrorHeader, 0, CURLH_HEADER, -1, &marker) == CURLHE_OK)
    throw QuoteFetchError(ServiceMessage(page));
  // No quote now, and why: the page is the service's line.
  const std::string state = HeaderValue(curl, kServiceStateHeader);
  if (state == "unavailable")
    throw QuoteUnavailable(QuoteUnavailable::Reason::SourceFailing, ServiceMessage(page));
  if (state == "pending")
    throw QuoteUnavailable(QuoteUnavailable::Reason::NotYetAnswered, ServiceMessage(page));
  if (notice) {
    const std::string said = HeaderValue(curl, kServiceNoticeHeader);
    if (!said.empty()) *notice = ServiceMessage(Utf8ToCp932(PercentDecoded(said)));
  }
  return page;
}
