// SPDX-License-Identifier: MIT
#pragma once

// The HTTP front end: HTTP/1.1 with keep-alive on loopback TCP (--port), on an AF_UNIX socket
// of its own (--socket, or the default one in $XDG_RUNTIME_DIR), or on the socket systemd
// hands over. Whatever a client sends, the log gets at most one line a request; a connection
// idle for idle_timeout is closed, and so is one whose request head has not come in full within
// 10 s (or the idle time, if shorter) of its first byte. However many connections are held
// open, a new client is answered: past a cap below the descriptor limit, a new connection makes
// room by closing the oldest one still reading its request head.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/Cache.h"

namespace svc {

// A listening socket and what to print of it.
struct Listener {
  int fd = -1;
  bool tcp = false;
  bool activated = false;
  std::string origin;       // http://HOST:PORT or unix:PATH; empty when systemd handed it over
  std::string socket_path;  // ours to remove at exit
};

struct ListenError {
  std::string text;
};

// The socket systemd passed (fd 3), nullopt when this process was not socket-activated.
std::optional<Listener> ActivatedSocket();
Listener ListenTcp(const std::string& host, int port);
Listener ListenUnix(const std::string& path);

using Query = std::multimap<std::string, std::string>;

// What the front end answers: path and query to a reply.
using Answerer = std::function<Reply(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& query)>;

struct ServeOptions {
  double idle_timeout = 30.0;
  bool quiet = false;
  bool log_requests = false;
};

// Serves the one connection `fd` until it ends (for the fuzzing of what a client sends).
void ServeConnection(int fd, bool tcp, const ServeOptions& options, Answerer& answer,
                     std::function<void(const std::string&)>& log);

// Serves until the process ends. `connected` is called once a connection.
void Serve(const Listener& listener, const ServeOptions& options, Answerer answer,
           std::function<void()> connected, std::function<void(const std::string&)> log);

}  // namespace svc
