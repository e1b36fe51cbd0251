// SPDX-License-Identifier: MIT
// kabutray: the quote of one stock as the tooltip of a notification-area icon.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/CommandLine.h"
#include "platform/Exception.h"
#include "platform/qt/Application.h"
#include "platform/qt/TerminationSignals.h"
#include "text/Cp932.h"
#include "ticker/Unit1.h"

namespace {

int Print(std::FILE* to, const std::string& text, int status) {
  std::fputs(text.c_str(), to);
  if (std::fflush(to) == 0 && !std::ferror(to)) return status;
  if (to == stdout) std::fprintf(stderr, "kabutray: cannot write: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt, which needs a display and would take its own options out of argv first.
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Help:
      return Print(stdout, HelpText(), 0);
    case CommandLine::Version:
      return Print(stdout, VersionText(), 0);
    case CommandLine::UsageError:
      Print(stderr, UsageErrorText(line.error), kExitUsage);
      return kExitUsage;
    case CommandLine::Run:
      break;
  }
  TApplication application(argc, argv);
  try {
    // Before the form: a signal that comes early waits for the event loop instead of killing.
    CloseMainFormOnTerminationSignals();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& error) {
    // The program cannot go on. Said on stderr for a terminal or the session's log, and in the
    // error report for whoever started it from a menu.
    const auto* own = dynamic_cast<const Exception*>(&error);
    Print(stderr, "kabutray: " + (own ? Cp932ToUtf8(own->Message()) : error.what()) + "\n", 1);
    Application->ShowException(error);
    return 1;
  }
  return 0;
}
