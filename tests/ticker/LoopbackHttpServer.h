// SPDX-License-Identifier: MIT
#pragma once

// A one-page HTTP server on 127.0.0.1 with a port of the kernel's choosing, serving on its own
// thread so that the GUI thread can block in a fetch. It records every request target.
// Its answers are a list, taken one a request with the last repeated; an empty answer hangs up
// without a response, which fails the fetch.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackHttpServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The body every request gets from now on, declared as Shift_JIS (code page 932).
  void SetPage(std::string body) { SetAnswers({std::move(body)}); }

  // The bodies of the next requests (nullopt: hang up), the last one for every request after.
  void SetAnswers(std::vector<std::optional<std::string>> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
  }

  // Header lines ("Name: value\r\n" each) that every answer carries from now on.
  void SetHeaders(std::string lines) {
    std::lock_guard lock(mutex_);
    headers_ = std::move(lines);
  }

  std::vector<std::string> Targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

  std::size_t RequestCount() const { return Targets().size(); }

 private:
  void Serve() {
    while (!stopping_) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Answer(client);
      close(client);
    }
  }

  void Answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const auto first = request.find(' ');
    const auto second = request.find(' ', first + 1);
    std::optional<std::string> answer;
    std::string headers;
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(request.substr(first + 1, second - first - 1));
      if (!answers_.empty()) answer = answers_.front();
      headers = headers_;
      if (answers_.size() > 1) answers_.erase(answers_.begin());
    }
    if (!answer) return;
    const std::string& body = *answer;
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    for (std::size_t sent = 0; sent < response.size();) {
      const ssize_t put =
          send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return;
      sent += static_cast<std::size_t>(put);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::optional<std::string>> answers_;
  std::string headers_;
  std::vector<std::string> targets_;
  std::thread thread_;
};
