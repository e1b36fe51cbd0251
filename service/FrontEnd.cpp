// SPDX-License-Identifier: MIT
#include "service/FrontEnd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "service/Files.h"
#include "service/HttpStatus.h"
#include "service/Render.h"
#include "service/Settings.h"

namespace svc {
namespace {

// The most a request head may take from its first byte; a Connection uses the idle timeout instead
// when that is shorter.
constexpr double kHeadSeconds = 10.0;
// The upper bound only: Serve() lowers it to what the descriptor limit leaves room for.
constexpr int kMaxConnections = 1024;
// Descriptors kept free of connections: upstream requests, a source's program, the log.
constexpr int kSpareDescriptors = 64;
// Connections closed to make room that may still hold their descriptor for a moment.
constexpr int kMaxClosing = 32;
// Holds for the request line and for each header field, line end included. Both are read with a
// limit one byte higher, so that a longer line can be told from one that just fits.
constexpr size_t kMaxLine = 65536;
constexpr int kMaxHeaders = 100;

// Monotonic seconds, so that setting the wall clock neither cuts a deadline short nor stretches
// it.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The kernel cuts a listen() backlog down to somaxconn, so that value is asked for, at least 128;
// 4096 when it cannot be read.
int Backlog() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int n = 0;
  if (in >> n) return std::max(128, n);
  return 4096;
}

// Raises the soft limit towards the hard one, to 65536 at most, and returns the limit then in
// force. With soft 1024 and hard 524288 the result is 65536; if raising fails, it is the old 1024.
// A soft limit already higher is left alone.
int RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t want = limit.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
    rlimit raised = limit;
    raised.rlim_cur = want;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = want;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 65536 : int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

// What the accepting thread needs to know of a connection to choose one to close. The connection's
// own thread changes it through Slots, under the lock there; `fd` stays as it was made.
struct Slot {
  int fd;
  std::optional<double> waiting_since;  // waiting for a request head
  bool evicted = false;
  std::optional<double> writing_since;  // an answer's write is under way (or blocked) since
  bool served = false;                  // an answer went out in full
};

// A client that has left any of its answers unread (bytes still queued on its socket) goes
// before every client that has read all of its own, the tray's among them.
constexpr int kUnreadBytes = 0;

// The connections now open, shared by the accepting thread, which adds, and the connection
// threads, which report their state and remove themselves. An evicted slot stays in the set until
// its own thread has ended, so the set may exceed `max` by up to kMaxClosing; Serve() allows for
// that in its descriptor count.
class Slots {
 public:
  int max = kMaxConnections;

  // Null when there is no room: `busy` then says whether room is on its way (as many closed
  // connections are still ending as may be).
  std::shared_ptr<Slot> Add(int fd, bool& busy) {
    std::lock_guard guard(lock_);
    busy = false;
    if (int(slots_.size()) >= max) {
      // Room is made by closing, first, the connection whose client leaves the most of its
      // answers unread (the bytes still queued on its socket); else the oldest one still
      // waiting for its first request head; else the oldest idle one between requests. A
      // client that reads its answers, the tray's, goes last.
      std::shared_ptr<Slot> oldest, stuck, fresh;
      int closing = 0, most_unread = 0;
      for (auto& s : slots_) {
        // One already told to end is not chosen again, but it still holds its descriptor and so
        // counts towards `closing`.
        if (s->evicted) {
          ++closing;
          continue;
        }
        int unread = 0;
        // SIOCOUTQ gives the bytes still in the socket's send queue. This is asked of connections
        // in the middle of an answer too, so a client that stops reading can be closed during the
        // write.
        if (ioctl(s->fd, SIOCOUTQ, &unread) == 0 && unread > kUnreadBytes && unread > most_unread) {
          most_unread = unread;
          stuck = s;
        }
        // A request being worked on is not idle: past this line only connections waiting for a
        // request head are candidates.
        if (!s->waiting_since) continue;
        if (!s->served && (!fresh || *s->waiting_since < *fresh->waiting_since)) fresh = s;
        if (!oldest || *s->waiting_since < *oldest->waiting_since) oldest = s;
      }
      // The later assignment wins: unread answers before a client never served, and that before
      // the longest idle one.
      if (fresh) oldest = fresh;
      if (stuck) oldest = stuck;
      busy = closing >= kMaxClosing;
      // Null with `busy` false means that nothing can be closed: no connection is waiting and none
      // has unread bytes. The caller then need not try again.
      if (!oldest || busy) return nullptr;
      // Set before the shutdown and under the lock, so the connection's thread, woken by the end
      // of its stream, finds the mark when it asks Evicted(). The descriptor itself stays that
      // thread's to close.
      oldest->evicted = true;
      shutdown(oldest->fd, SHUT_RDWR);  // its reader sees the end at once
    }
    // A new connection counts as waiting from now on, so one that never sends a byte can be
    // evicted as well.
    auto slot = std::make_shared<Slot>(Slot{fd, Now(), false, std::nullopt, false});
    slots_.insert(slot);
    return slot;
  }
  // `served` is never taken back: after one full answer the connection loses the lower rank of
  // those still waiting for their first request.
  void Writing(Slot& slot, std::optional<double> since, bool sent = false) {
    std::lock_guard guard(lock_);
    slot.writing_since = since;
    slot.served = slot.served || sent;
  }
  // Set when a wait for a request begins, cleared once its head is complete; while it is clear,
  // idleness cannot get the connection evicted.
  void Waiting(Slot& slot, std::optional<double> since) {
    std::lock_guard guard(lock_);
    slot.waiting_since = since;
  }
  bool Evicted(Slot& slot) {
    std::lock_guard guard(lock_);
    return slot.evicted;
  }
  // To be called before the descriptor is closed. Its number may be given to a new socket at once,
  // and Add() would then query or shut down the wrong connection through the old slot.
  void Remove(const std::shared_ptr<Slot>& slot) {
    std::lock_guard guard(lock_);
    slots_.erase(slot);
  }

 private:
  std::mutex lock_;
  std::set<std::shared_ptr<Slot>> slots_;
};

// Thrown by Reader and caught in Connection::Run(). `head` is true when bytes of a request had
// already arrived, false when the connection was merely idle.
struct Timeout {
  bool head;
};

// The request's reader on the socket: the wait for a request is bounded by the idle time, a
// request head by `head` seconds from its first byte however slowly it trickles in.
class Reader {
 public:
  Reader(int fd, double idle, double head) : fd_(fd), idle_(idle), head_(head) {}

  // Called before each request. Bytes left over from the previous read belong to the next request,
  // so its head's time starts at once; with an empty buffer it starts at the first byte received.
  void Begin() { deadline_ = buffer_.empty() ? std::optional<double>() : Now() + head_; }
  bool HeadStarted() const { return deadline_.has_value(); }
  double head() const { return head_; }

  // A line with its end, at most `limit` bytes; what is left at the end of the stream.
  std::string ReadLine(size_t limit) {
    while (true) {
      size_t end = buffer_.find('\n');
      // The newline must lie within `limit`: with 65537, a newline at index 65536 still fits.
      // Without one in reach, the first `limit` bytes are returned, which the caller knows by
      // their length as too long.
      if (end != std::string::npos && end < limit) return Take(end + 1);
      if (buffer_.size() >= limit) return Take(limit);
      // The stream has ended: the rest comes back without a newline, or as an empty string when
      // nothing is left.
      if (!Fill()) return Take(buffer_.size());
    }
  }
  // True only when the last ReadLine() found the stream ended and nothing buffered. A blank line
  // still carries its line end, so it does not set this; OneRequest() tells a finished head from a
  // broken off one by it.
  bool last_empty = false;

 private:
  std::string Take(size_t n) {
    std::string line = buffer_.substr(0, n);
    buffer_.erase(0, n);
    last_empty = line.empty();
    return line;
  }
  // Waits for more bytes and appends them; false at the end of the stream. Throws Timeout when the
  // time is up and system_error when the receive fails.
  bool Fill() {
    double timeout = idle_;
    // What remains until the fixed deadline, not a fresh span: bytes arriving one by one gain the
    // client no time.
    if (deadline_) {
      timeout = *deadline_ - Now();
      if (timeout <= 0) throw Timeout{true};
    }
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      // The cast rounds down, so one millisecond is added: 0.4 ms left becomes a wait of 1 ms, not
      // a poll that returns at once.
      ready = poll(&p, 1, int(timeout * 1000) + 1);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) throw Timeout{deadline_.has_value()};
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) return false;
    if (!deadline_) deadline_ = Now() + head_;
    buffer_.append(chunk, size_t(n));
    return true;
  }

  int fd_;
  double idle_, head_;
  std::optional<double> deadline_;
  std::string buffer_;
};

std::string HttpDate() {
  char text[64];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The reentrant form, as many connection threads may ask for the date at the same time.
  gmtime_r(&now, &tm);
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// The head and the body as they are, in as few calls as the socket takes them: a client slow to
// read holds no third copy of a page.
bool SendAll(int fd, std::string_view head, std::string_view body) {
  while (!head.empty() || !body.empty()) {
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    msghdr message = {};
    // With the head gone only the second part is passed, so the call begins with bytes that still
    // have to go.
    message.msg_iov = head.empty() ? parts + 1 : parts;
    message.msg_iovlen = head.empty() ? 1 : 2;
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
    // default ends the whole process; now it is an EPIPE error.
    ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is left for Send() to report. A write blocked for longer than the send timeout set
      // in Run() ends here too.
      return false;
    }
    size_t sent = size_t(n);
    // A call may take part of the data: with a head of 200 bytes and 1000 sent, the head is done
    // and the body moves on by 800.
    size_t from_head = std::min(sent, head.size());
    head.remove_prefix(from_head);
    body.remove_prefix(sent - from_head);
  }
  return true;
}

bool IsSpace(unsigned char c) {
  // Python's str.split() on a Latin-1 reading.
  return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f) || c == 0x85 || c == 0xa0;
}

// Runs of separators count as one and those at the ends give no empty word, so the word count can
// decide the form of the request line.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : text) {
    if (IsSpace(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += char(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Each byte from 0x80 up becomes two, 0xE9 giving C3 A9. The result is valid UTF-8 whatever the
// client sent, so it can be quoted in messages.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// As urllib's unquote_plus reads a Latin-1 text: %XX runs as UTF-8 (bad bytes replaced).
std::string Unquote(std::string_view text) {
  // `run` gathers neighbouring %XX bytes, because one character may need several: %E3%81%82 has to
  // be judged as a whole. Anything else in the text ends the run.
  std::string out, run;
  auto flush = [&] {
    if (run.empty()) return;
    out += ValidUtf8(run) ? run : Printable(run);  // replaced where it is no UTF-8
    run.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be there. A `%` at the end, or one followed by something else, is kept
    // as an ordinary character.
    if (text[i] == '%' && i + 2 < text.size() + 0 && i + 2 <= text.size() - 1 + 0 &&
        Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      run += char(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
      continue;
    }
    flush();
    if (text[i] == '+')
      out += ' ';
    else
      out += Latin1ToUtf8(text.substr(i, 1));
  }
  flush();
  return out;
}

// A loopback name with an optional port: 127.0.0.1, [::1], localhost (and 127.x.y.z).
bool LoopbackAuthority(std::string_view authority) {
  // Compared in lower case only; OneRequest() has lowered the header values before they come here.
  std::string_view host = authority;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    // After the bracket only nothing or a colon with digits may follow, so [::1]:8080 passes and
    // [::1]x does not.
    if (!rest.empty() && (rest[0] != ':' ||
                          rest.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
      return false;
    return host.substr(1, close - 1) == "::1";
  }
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (host.substr(colon + 1).find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    host = host.substr(0, colon);
  }
  if (host == "localhost") return true;
  in_addr address{};
  std::string text(host);
  // inet_pton takes nothing but a full dotted address, so a host name that merely begins with 127
  // is no match; the top byte then decides for the whole 127 range.
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// A header that is absent does not count against the request, since programs other than browsers
// may send none of Origin and Sec-Fetch-Site. Each one present is checked, and one failing is
// enough to refuse.
bool FromThisMachine(const std::optional<std::string>& host,
                     const std::optional<std::string>& origin,
                     const std::optional<std::string>& fetch_site) {
  if (host && !LoopbackAuthority(*host)) return false;
  if (fetch_site && *fetch_site != "same-origin" && *fetch_site != "none") return false;
  if (origin && *origin != "null") {
    // Origin carries a scheme before the authority; a value without one is refused.
    size_t scheme = origin->find("://");
    if (scheme == std::string::npos ||
        !LoopbackAuthority(std::string_view(*origin).substr(scheme + 3)))
      return false;
  }
  return true;
}

// Serves one client on the thread that calls Run(), request after request, until `close_` is set
// or an exception ends it. It does not own the descriptor: whoever made it closes it afterwards.
// The slots, options, answerer and log are held by reference and have to outlive it.
class Connection {
 public:
  Connection(int fd, bool tcp, std::string address, std::shared_ptr<Slot> slot, Slots& slots,
             const ServeOptions& options, Answerer& answer,
             std::function<void(const std::string&)>& log)
      : fd_(fd),
        tcp_(tcp),
        address_(std::move(address)),
        slot_(std::move(slot)),
        slots_(slots),
        options_(options),
        answer_(answer),
        log_(log),
        reader_(fd, options.idle_timeout, std::min(kHeadSeconds, options.idle_timeout)) {}

  void Run() {
    timeval tv{};
    tv.tv_sec = long(options_.idle_timeout);
    tv.tv_usec = long((options_.idle_timeout - double(tv.tv_sec)) * 1e6);
    // Bounds a send blocked by a client that does not read; 2.5 s is split into 2 s and 500000 µs.
    // Without it such a client could hold this thread for as long as it liked.
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (tcp_) {
      int one = 1;
      // Sends small segments at once instead of holding them back for the acknowledgement of
      // earlier ones.
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    try {
      while (!close_) {
        OneRequest();
        WriteLog();
      }
    } catch (const Timeout& timeout) {
      if (options_.log_requests) {
        // `waiting_` is true until the head's blank line has been read, so the first text is used
        // for a head that had begun but did not finish in time.
        bool head = timeout.head && waiting_;
        Note(head
                 ? "request head not complete within " + G(reader_.head()) + " s, connection closed"
                 : "idle for " + G(options_.idle_timeout) + " s, connection closed");
      }
    } catch (const std::system_error& error) {
      Note(std::string("connection ended: ") + ErrorText(error.code().value()));
    } catch (const std::exception& error) {
      Note(std::string("failed: an internal fault (") + error.what() + ")");
    }
    // The exception skipped the call in the loop; this one writes its note together with those the
    // broken request had already gathered.
    WriteLog();
  }

 private:
  void Note(const std::string& text) { notes_.push_back(text); }
  // Joins one request's notes into a single line, so lines of parallel connections do not mix. The
  // notes are cleared even when quiet, or they would pile up on a long connection.
  void WriteLog() {
    if (notes_.empty()) return;
    std::string line;
    for (auto& n : notes_) line += (line.empty() ? "" : "; ") + n;
    notes_.clear();
    if (!options_.quiet) log_(address_ + " " + line);
  }

  // To the reader an eviction looks just like a client hanging up, as both end the stream; the
  // slot's mark tells them apart. An eviction is the service's own doing and is noted only when
  // requests are logged.
  void HungUp() {
    if (!slots_.Evicted(*slot_))
      Note("hung up in the middle of a request");
    else if (options_.log_requests)
      Note("closed in the middle of a request to make room for a new connection");
    close_ = true;
  }

  // Always ends the connection, since the rest of the refused request may still be unread and
  // would be taken for the next one. The message can quote the client's own bytes, so it is
  // escaped separately for the log and for the page.
  void SendError(int status, const std::string& message) {
    Note("code " + std::to_string(status) + ", message " + Escaped(message));
    close_ = true;
    std::string body =
        "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta charset=\"utf-8\">\n"
        "        <title>Error response</title>\n    </head>\n    <body>\n"
        "        <h1>Error response</h1>\n        <p>Error code: " +
        std::to_string(status) + "</p>\n        <p>Message: " + HtmlEscape(message) +
        ".</p>\n        <p>Error code explanation: " + std::to_string(status) + " - " +
        ReasonPhrase(status) + ".</p>\n    </body>\n</html>\n";
    Send(status,
         {{"Connection", "close"},
          {"Content-Type", "text/html;charset=utf-8"},
          {"Content-Length", std::to_string(body.size())}},
         body);
  }

  // The caller supplies Content-Length: on a connection that stays open the client finds the end
  // of the body by it.
  void Send(int status, const std::vector<std::pair<std::string, std::string>>& headers,
            const std::string& body) {
    // Noted before the write, so a request whose answer fails to go out is in the log as well.
    if (options_.log_requests) Note("\"" + Escaped(request_line_) + "\" " + std::to_string(status));
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                       "\r\nServer: kabu-quote-service\r\nDate: " + HttpDate() + "\r\n";
    for (auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    slots_.Writing(*slot_, Now());
    bool sent = SendAll(fd_, head, body);
    // `sent` is passed on so that only an answer written in full marks the client as served.
    slots_.Writing(*slot_, std::nullopt, sent);
    // Part of the answer may be out already, so nothing sensible can follow on this connection:
    // the exception leaves Run()'s loop.
    if (!sent) throw std::system_error(errno, std::generic_category());
  }

  // Reads one request head, decides whether the connection outlives it, and sends one answer. The
  // checks run in order: request line, version, fields, method, origin of the request, and only
  // then is the answerer asked. Each refusal returns early with `close_` set.
  void OneRequest() {
    reader_.Begin();
    slots_.Waiting(*slot_, Now());
    waiting_ = true;
    request_line_.clear();
    std::string raw = reader_.ReadLine(kMaxLine + 1);
    if (raw.size() > kMaxLine) {
      request_line_ = "";
      SendError(414, "Request-URI Too Long");
      return;
    }
    // The client closed between two requests, the normal end of a connection, so nothing is noted.
    if (raw.empty()) {
      close_ = true;
      return;
    }
    // Bytes without a line end mean that the stream broke off inside the request line.
    if (raw.back() != '\n') {
      HungUp();
      return;
    }
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    request_line_ = line;
    auto words = Words(line);
    if (words.empty()) {
      close_ = true;
      return;
    }
    // Closing is the default from here on, which covers every early return below; a version of 1.1
    // or a keep-alive header may undo it.
    close_ = true;
    if (words.size() >= 3) {
      // The last word is judged before the words are counted, so a line of four words with a bad
      // version is answered as a bad version.
      const std::string& version = words.back();
      bool good = version.rfind("HTTP/", 0) == 0;
      int major = 0, minor = 0;
      if (good) {
        std::string number = version.substr(5);
        size_t dot = number.find('.');
        std::string a = number.substr(0, dot),
                    b = dot == std::string::npos ? "" : number.substr(dot + 1);
        auto digits = [](const std::string& s) {
          return !s.empty() && s.size() <= 10 &&
                 s.find_first_not_of("0123456789") == std::string::npos;
        };
        // Exactly one dot with digits on both sides: 1.1 passes, while 1.1.1 leaves 1.1 as the
        // second part, whose dot refuses it.
        good =
            dot != std::string::npos && b.find('.') == std::string::npos && digits(a) && digits(b);
        if (good) {
          major = std::stoi(a);
          minor = std::stoi(b);
        }
      }
      if (!good) return SendError(400, "Bad request version (" + Repr(Latin1ToUtf8(version)) + ")");
      // From HTTP/1.1 on a connection stays open unless the client says otherwise; with 1.0 it
      // closes unless keep-alive is asked for below.
      if (major > 1 || (major == 1 && minor >= 1)) close_ = false;
      if (major >= 2) return SendError(505, "Invalid HTTP version (" + version.substr(5) + ")");
    }
    if (words.size() < 2 || words.size() > 3)
      return SendError(400, "Bad request syntax (" + Repr(Latin1ToUtf8(line)) + ")");
    std::string command = words[0], path = words[1];
    // Without a version the line is taken as HTTP/0.9, which knows only GET; such a connection is
    // not kept open.
    if (words.size() == 2) {
      close_ = true;
      if (command != "GET")
        return SendError(400, "Bad HTTP/0.9 request type (" + Repr(Latin1ToUtf8(command)) + ")");
    }
    if (path.rfind("//", 0) == 0) path = "/" + path.substr(path.find_first_not_of('/'));
    // The head's fields.
    int count = 0;
    std::string connection;
    std::optional<std::string> host, origin, fetch_site;
    while (true) {
      std::string field = reader_.ReadLine(kMaxLine + 1);
      if (field.size() > kMaxLine) return SendError(431, "Line too long");
      // The last case is the end of the stream, not a blank line; it leaves the loop too and is
      // sorted out after it.
      if (field == "\r\n" || field == "\n" || field.empty()) break;
      // The hundredth field is still taken, the next one is refused. Fields without a colon count
      // as well, though they are otherwise ignored.
      if (++count > kMaxHeaders) return SendError(431, "Too many headers");
      size_t colon = field.find(':');
      if (colon != std::string::npos) {
        std::string name = field.substr(0, colon);
        // Header names know no case. The values are lowered too, which suits the comparisons made
        // with these four.
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string value = field.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t\r\n");
        value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
        for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
        // When a field is repeated, the last one counts.
        if (name == "connection") connection = value;
        if (name == "host") host = value;
        if (name == "origin") origin = value;
        if (name == "sec-fetch-site") fetch_site = value;
      }
    }
    // The whole value is compared, so a list such as `keep-alive, x` matches neither word and
    // leaves what the version decided. A 1.0 request with plain keep-alive stays open.
    if (connection == "close")
      close_ = true;
    else if (connection == "keep-alive" && words.size() == 3)
      close_ = close_ && false;
    // The stream ended before the blank line, so the head may lack fields the checks below rely
    // on; it is not answered.
    if (reader_.last_empty) return HungUp();
    // The request is complete: while its answer is worked out, the connection must not pass for an
    // idle one.
    slots_.Waiting(*slot_, std::nullopt);
    waiting_ = false;
    if (command != "GET")
      return SendError(501, "Unsupported method (" + Repr(Latin1ToUtf8(command)) + ")");
    // On loopback TCP any web page the user opens can send requests here: one by a name of its
    // own (DNS rebinding) or from another site is no client of ours.
    if (tcp_ && !FromThisMachine(host, origin, fetch_site)) {
      if (options_.log_requests)
        Note("\"" + Escaped(request_line_) +
             "\" refused: not a loopback host or same-site request");
      close_ = true;
      std::string body = "only loopback clients of this machine are answered\n";
      return Send(403,
                  {{"Content-Type", "text/plain; charset=us-ascii"},
                   {"Content-Length", std::to_string(body.size())},
                   {"Connection", "close"}},
                  body);
    }
    // The target: a path, or an absolute URL's path; the query's key=value pairs.
    std::string target = path;
    if (size_t scheme = target.find("://"); scheme != std::string::npos && target[0] != '/') {
      size_t slash = target.find('/', scheme + 3);
      target = slash == std::string::npos ? "" : target.substr(slash);
    }
    // The fragment goes first, so that /a?b=1#c gives the query b=1 without the rest.
    if (size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    std::string query_text;
    if (size_t q = target.find('?'); q != std::string::npos) {
      query_text = target.substr(q + 1);
      target.resize(q);
    }
    std::vector<std::pair<std::string, std::string>> query;
    size_t at = 0;
    // Pairs are split before they are decoded, so %26 and %3D inside a value do not divide it.
    // Only the first `=` separates: a=b=c gives a and b=c. Empty pairs and those without `=` are
    // dropped, so a=1&&b leaves one pair.
    while (at <= query_text.size() && !query_text.empty()) {
      size_t amp = query_text.find('&', at);
      std::string pair =
          query_text.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
      if (!pair.empty()) {
        size_t eq = pair.find('=');
        if (eq != std::string::npos)
          query.emplace_back(Unquote(pair.substr(0, eq)), Unquote(pair.substr(eq + 1)));
      }
      if (amp == std::string::npos) break;
      at = amp + 1;
    }
    // Runs on this connection's thread, so the answerer may be called by several threads at once
    // and has to allow for it. The path is passed as it came; only the query has been decoded.
    Reply reply = answer_(target, query);
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", reply.content_type},
        {"Content-Length", std::to_string(reply.body.size())}};
    for (auto& h : reply.headers) headers.push_back(h);
    Send(reply.status, headers, reply.body);
  }

  int fd_;
  bool tcp_;
  std::string address_;
  std::shared_ptr<Slot> slot_;
  Slots& slots_;
  const ServeOptions& options_;
  Answerer& answer_;
  std::function<void(const std::string&)>& log_;
  Reader reader_;
  std::vector<std::string> notes_;
  std::string request_line_;
  // Decides after each request whether Run() goes on to another.
  bool close_ = false;
  bool waiting_ = true;
};

// Asks the socket itself, so the port is the real one even when port 0 let the system choose. IPv6
// addresses get brackets, or their colons would run into the port. Any other family gives an empty
// name and `tcp` false.
std::string SockName(int fd, bool& tcp) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  char host[INET6_ADDRSTRLEN] = "";
  tcp = address.ss_family == AF_INET || address.ss_family == AF_INET6;
  if (address.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return "http://" + std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (address.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "http://[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  return "";
}

}  // namespace

// Takes the socket handed over by systemd's socket activation, or nullopt when there is none. The
// process id must match, since the variables can also be inherited from a parent they were meant
// for.
std::optional<Listener> ActivatedSocket() {
  const char* pid = std::getenv("LISTEN_PID");
  if (!pid || std::string(pid) != std::to_string(getpid())) return std::nullopt;
  const char* fds = std::getenv("LISTEN_FDS");
  if (!fds || std::string(fds) != "1")
    throw ListenError{"LISTEN_FDS is " + (fds ? Repr(fds) : std::string("None")) +
                      ", one socket was expected"};
  // The command source's programs are not meant to see them.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  // Passed descriptors start at 3. The flag keeps programs started later from inheriting the
  // listening socket.
  fcntl(3, F_SETFD, FD_CLOEXEC);
  Listener l;
  l.fd = 3;
  l.activated = true;
  // Called for `tcp` alone; the name is not kept, so `origin` stays at its default.
  SockName(3, l.tcp);
  return l;
}

Listener ListenTcp(const std::string& host, int port) {
  bool six = host.find(':') != std::string::npos;
  int fd = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The error is handed in by value, so closing the descriptor cannot overwrite the errno being
  // reported.
  auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    return ListenError{"cannot listen on " + host + " port " + std::to_string(port) + ": " +
                       ErrorText(error)};
  };
  if (fd < 0) throw fail(errno);
  int one = 1;
  // Lets a restarted service bind its port while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int result;
  if (six) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(uint16_t(port));
    inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
    result = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    result = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (result != 0 || listen(fd, Backlog()) != 0) throw fail(errno);
  Listener l;
  l.fd = fd;
  l.origin = SockName(fd, l.tcp);
  return l;
}

// Prepares the folder, refuses one that others control, clears away a dead socket, then binds. The
// order matters: nothing at the path is probed or removed before the folder has passed its checks.
Listener ListenUnix(const std::string& path) {
  auto fail = [&](const std::string& why) {
    return ListenError{"cannot listen on " + path + ": " + why};
  };
  std::string folder = path.substr(0, path.rfind('/'));
  // A socket directly under the root, such as /s, leaves an empty folder name.
  if (folder.empty()) folder = "/";
  struct stat info = {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    // Made with its parents, 0700.
    for (size_t at = 1; at <= folder.size(); ++at) {
      // Every prefix is made in turn: /a/b gives /a, then /a/b. Starting at 1 skips the root's own
      // slash, and parts that exist already are passed over.
      if (at == folder.size() || folder[at] == '/') {
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throw fail(ErrorText(errno));
      }
    }
    // Read again after the folder was made, as the owner and mode tested below must be those of
    // the folder now there.
    if (stat(folder.c_str(), &info) != 0) throw fail(ErrorText(errno));
  }
  // Whoever may write the folder may put their own socket where the tray looks for ours.
  if (info.st_uid != geteuid())
    throw fail("the folder " + folder + " belongs to another user; not used");
  if (info.st_mode & 022) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
    throw fail("the folder " + folder + " may be written by group or others (mode " + mode +
               "); not used");
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero has to fit as well, hence `>=`: a path exactly as long as the field is
  // refused.
  if (path.size() >= sizeof address.sun_path) throw fail("AF_UNIX path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  struct stat there = {};
  // lstat does not follow a link, so a symbolic link at the path is refused as no socket, even
  // when it points to one.
  if (lstat(path.c_str(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode)) throw fail(path + " exists and is no socket; not replaced");
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file outlives its service. A connection that succeeds shows a running one;
    // ECONNREFUSED shows a file nobody listens on, and only that is removed.
    int connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    close(probe);
    if (connected == 0) throw fail("a service already listens on " + path);
    if (error != ECONNREFUSED) throw fail(path + ": " + ErrorText(error));
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw fail(ErrorText(errno));
  // The socket file is thus created as 0600 instead of being open to others until a later chmod.
  // The mask belongs to the whole process, so it is put back straight after the bind.
  mode_t old = umask(0177);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int error = errno;
  umask(old);
  if (bound != 0) {
    close(fd);
    throw fail(ErrorText(error));
  }
  chmod(path.c_str(), 0600);
  if (listen(fd, Backlog()) != 0) {
    error = errno;
    close(fd);
    // The bind has already created the file, which would otherwise stay behind with nobody
    // listening.
    unlink(path.c_str());
    throw fail(ErrorText(error));
  }
  Listener l;
  l.fd = fd;
  l.origin = "unix:" + path;
  l.socket_path = path;
  return l;
}

// Serves one connection that is already open, on the calling thread, and returns when it ends. Its
// slots are shared between calls but apart from those of Serve(). The descriptor is left open for
// the caller to close.
void ServeConnection(int fd, bool tcp, const ServeOptions& options, Answerer& answer,
                     std::function<void(const std::string&)>& log) {
  static Slots slots;
  bool busy = false;
  auto slot = slots.Add(fd, busy);
  if (!slot) return;
  {
    Connection c(fd, tcp, "local", slot, slots, options, answer, log);
    c.Run();
  }
  slots.Remove(slot);
}

// Accepts clients for as long as the process runs, one detached thread each, and does not return.
// What the threads use is kept in statics because no one joins them. It is meant to be called
// once: a second call would replace those objects under connections still running.
void Serve(const Listener& listener, const ServeOptions& options, Answerer answer,
           std::function<void()> connected, std::function<void(const std::string&)> log) {
  int limit = RaiseDescriptorLimit();
  static Slots slots;
  // With a limit of 1024 this gives 1024 - 64 - 32 = 928 connections; it never goes below 16 or
  // above kMaxConnections.
  slots.max = std::min(kMaxConnections, std::max(16, limit - kSpareDescriptors - kMaxClosing));
  static ServeOptions kept;
  kept = options;
  static Answerer answerer;
  answerer = std::move(answer);
  static std::function<void(const std::string&)> logger;
  logger = std::move(log);
  while (true) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) {
      // When descriptors or memory run out the client stays in the queue and accept would fail
      // again at once; the pause keeps the loop from spinning. Other errors concern a single
      // client, so the next one is tried immediately.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) usleep(50000);
      continue;
    }
    bool busy = false;
    auto slot = slots.Add(fd, busy);
    // The connections closed to make room end on threads of their own, slowly on a loaded
    // machine: a new client waits a moment for them rather than being turned away.
    for (int tries = 0; !slot && busy && tries < 100; ++tries) {
      // A hundred tries of 10 ms make about a second at most, during which no other client is
      // accepted.
      usleep(10000);
      slot = slots.Add(fd, busy);
    }
    // Still no room: the client is turned away without an answer.
    if (!slot) {
      close(fd);
      continue;
    }
    std::string address = "local";
    bool tcp = peer.ss_family == AF_INET || peer.ss_family == AF_INET6;
    char host[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
      address =
          inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, host, sizeof host);
    else if (peer.ss_family == AF_INET6)
      address = inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, host,
                          sizeof host);
    // Called on the accepting thread once per client that got a slot, before its first byte is
    // read.
    connected();
    try {
      // The captures are copies, because the loop's own variables change with the next client; the
      // copied pointer keeps the slot alive.
      std::thread([fd, tcp, address, slot] {
        {
          Connection c(fd, tcp, address, slot, slots, kept, answerer, logger);
          c.Run();
        }
        // Before the close, so that Add() never meets a slot whose descriptor number already
        // belongs to another socket.
        slots.Remove(slot);
        shutdown(fd, SHUT_WR);
        close(fd);
      }).detach();
    } catch (const std::system_error&) {
      // No thread could be started, so the slot and descriptor are given back here, and the loop
      // goes on serving the others.
      slots.Remove(slot);
      close(fd);
    }
  }
}

}  // namespace svc
