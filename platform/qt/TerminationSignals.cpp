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

// Only async-signal-safe work here; the event loop does the rest. A byte that finds the socket
// full is not needed: the ones waiting there close the form as well.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

[[noreturn]] void Fail(const char* call) {
  throw std::system_error(errno, std::generic_category(),
                          std::string("cannot watch for termination signals: ") + call);
}

}  // namespace

void CloseMainFormOnTerminationSignals() {
  if (signalPipe[0] >= 0) return;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    Fail("socketpair");
  }
  auto* notifier =
      new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char byte;
    // The byte only wakes the loop: read or not, the form is closed once.
    [[maybe_unused]] const ssize_t read_ = read(signalPipe[0], &byte, 1);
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
