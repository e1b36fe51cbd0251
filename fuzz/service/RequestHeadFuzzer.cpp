// SPDX-License-Identifier: MIT
// What a client sends the front end: the bytes on a connection of their own (a socket pair),
// read, parsed and answered as any client's, until the service closes it.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "service/FrontEnd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  svc::ServeOptions options;
  options.idle_timeout = 0.05;
  options.log_requests = true;
  svc::Answerer answer = [](const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& query) {
    std::string body = path;
    for (auto& [k, v] : query) body += "&" + k + "=" + v;
    return svc::Reply{200, "text/plain", body, {}};
  };
  std::function<void(const std::string&)> log = [](const std::string&) {};
  std::thread client([&] {
    size_t at = 0;
    while (at < size) {
      ssize_t n = send(pair[1], data + at, size - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += size_t(n);
    }
    shutdown(pair[1], SHUT_WR);
    char sink[65536];
    while (recv(pair[1], sink, sizeof sink, 0) > 0) {
    }
  });
  svc::ServeConnection(pair[0], false, options, answer, log);
  close(pair[0]);
  client.join();
  close(pair[1]);
  return 0;
}
