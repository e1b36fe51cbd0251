// SPDX-License-Identifier: MIT
#include "platform/qt/TerminationSignals.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

#include "platform/qt/Application.h"
#include "platform/qt/Forms.h"

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop does the rest. The socket never blocks: a
// byte that finds it full is not needed, the ones waiting there close the form as well.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Full or not, a byte is waiting there to wake the loop.
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

[[noreturn]] void Fail(const char* call) {
  throw std::system_error(errno, std::generic_category(),
                          std::string("cannot watch for termination signals: ") + call);
}

}  // namespace

void CloseMainFormOnTerminationSignals() {
  if (signalPipe[0] >= 0) return;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    Fail("socketpair");
  }
  auto* notifier =
      new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    // Every byte waiting goes, so that the socket is never full for the handler; they only
    // wake the loop, and the form is closed once. The write end stays open, so no read
    // returns 0: the loop ends at EAGAIN, or at an error that leaves nothing to read.
    char bytes[64];
    ssize_t got;
    do {
      got = read(signalPipe[0], bytes, sizeof bytes);
    } while (got > 0 || (got < 0 && errno == EINTR));
    if (Application && Application->MainForm() && !Application->Terminated())
      Application->HandleEvent([] { Application->MainForm()->Close(); });
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    if (sigaction(signal, &action, nullptr) != 0) Fail("sigaction");
}
