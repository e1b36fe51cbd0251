// SPDX-License-Identifier: MIT
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// A helper server run as a child process. It prints its origin as the first line of stdout and
// ends when its stdin closes, so it goes away with the test even after a crash.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + argv[0]);
    }
    origin_ = ReadLine(out[0]);
    close(out[0]);
    if (origin_.empty()) throw std::runtime_error(argv[0] + " printed no origin");
  }
  ~ServerProcess() {
    close(stdin_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& Origin() const { return origin_; }

 private:
  // The first line, waiting at most ten seconds for it.
  static std::string ReadLine(int fd) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char ch;
      if (read(fd, &ch, 1) != 1 || ch == '\n') break;
      line += ch;
    }
    return line;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string origin_;
};
