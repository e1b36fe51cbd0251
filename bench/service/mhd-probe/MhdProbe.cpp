// SPDX-License-Identifier: MIT
// A front end on libmicrohttpd that answers as the quote service does for a cached page, for
// bench/service/compare-frontends to probe beside the service's own front end. It serves one
// fixed answer (the body of a file, its content type and extra header lines, all given on the
// command line, as the service answered them) to every GET of /q from this machine, the service's
// 404 to other paths, and refuses other hosts and cross-site requests with the service's 403. It is
// set up for the service's goals as far as libmicrohttpd lets it be: the listening socket made here
// (as systemd would hand it over, with the same backlog), at most 1024 connections, a bounded
// memory pool per connection, one timeout for idle connections and request heads alike, the
// descriptor limit raised as the service raises its own, and an inter-thread channel so that the
// polling thread listens again as soon as a connection closes.
//
// usage: mhd_probe --body FILE [--content-type TYPE] [--header 'Name: value']...
//                  [--threads epoll|per-connection] [--timeout SECONDS] [--memory BYTES]
//                  [--limit N] [--log]
// Prints its origin (http://127.0.0.1:PORT) on a line of its own, then serves until killed.

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Answers {
  MHD_Response* page = nullptr;
  MHD_Response* refused = nullptr;
  MHD_Response* unsupported = nullptr;
  MHD_Response* not_found = nullptr;
};

std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// As the service reads them: 127.0.0.1 (any 127.x.y.z), [::1] or localhost, with a port or not.
bool LoopbackAuthority(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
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
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool FromThisMachine(MHD_Connection* connection) {
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
  const char* origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Origin");
  const char* site = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Sec-Fetch-Site");
  if (host && !LoopbackAuthority(Lower(host))) return false;
  if (site && Lower(site) != "same-origin" && Lower(site) != "none") return false;
  if (origin && Lower(origin) != "null") {
    std::string text = Lower(origin);
    size_t scheme = text.find("://");
    if (scheme == std::string::npos ||
        !LoopbackAuthority(std::string_view(text).substr(scheme + 3)))
      return false;
  }
  return true;
}

MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload_data*/, size_t* upload_size,
                  void** state) {
  auto* answers = static_cast<Answers*>(cls);
  // libmicrohttpd 0.9.75 closes a connection whose answer is queued in the first call (the one
  // at the end of the head): the answer goes in the next, once the (empty) body is read.
  static int seen;
  if (*state != &seen) {
    *state = &seen;
    return MHD_YES;
  }
  if (*upload_size != 0) {
    *upload_size = 0;
    return MHD_YES;
  }
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
    return MHD_queue_response(connection, MHD_HTTP_NOT_IMPLEMENTED, answers->unsupported);
  if (!FromThisMachine(connection))
    return MHD_queue_response(connection, MHD_HTTP_FORBIDDEN, answers->refused);
  if (std::strcmp(url, "/q") != 0)
    return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, answers->not_found);
  return MHD_queue_response(connection, MHD_HTTP_OK, answers->page);
}

void Log(void* /*cls*/, const char* format, va_list ap) { std::vfprintf(stderr, format, ap); }

int Backlog() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int n = 0;
  if (in >> n) return std::max(128, n);
  return 4096;
}

// As the service does: its soft limit raised to the hard one, at most 65536.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t want = limit.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) return;
  limit.rlim_cur = want;
  setrlimit(RLIMIT_NOFILE, &limit);
}

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "mhd_probe: " << why
            << "\nusage: mhd_probe --body FILE [--content-type TYPE] [--header 'Name: value']..."
               " [--threads epoll|per-connection] [--timeout SECONDS] [--memory BYTES]"
               " [--limit N] [--log]\n";
  std::exit(2);
}

MHD_Response* Fixed(const std::string& body, const std::string& type, bool close) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, "Server", "kabu-quote-service");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
  if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  return response;
}

}  // namespace

int main(int argc, char** argv) {
  std::string body_file, content_type = "text/html; charset=EUC-JP", threads = "epoll";
  std::vector<std::pair<std::string, std::string>> headers;
  unsigned timeout = 10, limit = 1024;
  size_t memory = 32 * 1024;
  bool log = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(word + " needs a value");
      return argv[++i];
    };
    if (word == "--body") {
      body_file = value();
    } else if (word == "--content-type") {
      content_type = value();
    } else if (word == "--header") {
      std::string line = value();
      size_t colon = line.find(':');
      if (colon == std::string::npos) Usage("--header wants 'Name: value'");
      size_t start = line.find_first_not_of(' ', colon + 1);
      headers.emplace_back(line.substr(0, colon),
                           start == std::string::npos ? "" : line.substr(start));
    } else if (word == "--threads") {
      threads = value();
      if (threads != "epoll" && threads != "per-connection") Usage("unknown --threads");
    } else if (word == "--timeout") {
      timeout = unsigned(std::stoul(value()));
    } else if (word == "--memory") {
      memory = size_t(std::stoul(value()));
    } else if (word == "--limit") {
      limit = unsigned(std::stoul(value()));
    } else if (word == "--log") {
      log = true;
    } else {
      Usage("unknown argument " + word);
    }
  }
  if (body_file.empty()) Usage("--body is needed");
  std::ifstream in(body_file, std::ios::binary);
  if (!in) Usage("cannot read " + body_file);
  std::ostringstream read;
  read << in.rdbuf();
  static const std::string body = read.str();
  static const std::string refused = "only loopback clients of this machine are answered\n";
  static const std::string unsupported = "Unsupported method\n";
  static const std::string not_found = "not found\n";

  Answers answers;
  answers.page = Fixed(body, content_type, false);
  for (auto& [name, text] : headers)
    MHD_add_response_header(answers.page, name.c_str(), text.c_str());
  answers.refused = Fixed(refused, "text/plain; charset=us-ascii", true);
  answers.unsupported = Fixed(unsupported, "text/plain; charset=us-ascii", true);
  answers.not_found = Fixed(not_found, "text/plain; charset=us-ascii", false);

  RaiseDescriptorLimit();
  signal(SIGPIPE, SIG_IGN);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, Backlog()) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("mhd_probe: listen");
    return 1;
  }

  unsigned flags = MHD_USE_ITC;
  if (threads == "epoll")
    flags |= MHD_USE_EPOLL_INTERNAL_THREAD;
  else
    flags |= MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD;
  if (log) flags |= MHD_USE_ERROR_LOG;
  MHD_Daemon* daemon =
      MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, &answers, MHD_OPTION_EXTERNAL_LOGGER,
                       &Log, nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
                       limit, MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory,
                       MHD_OPTION_CONNECTION_TIMEOUT, timeout, MHD_OPTION_END);
  if (!daemon) {
    std::cerr << "mhd_probe: MHD_start_daemon failed\n";
    return 1;
  }
  std::cout << "http://127.0.0.1:" << ntohs(address.sin_port) << std::endl;
  while (true) pause();
}
