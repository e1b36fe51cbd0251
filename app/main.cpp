// SPDX-License-Identifier: MIT
// kabutray: the quote of one stock as the tooltip of a notification-area icon.

#include <exception>

#include "platform/qt/Application.h"
#include "platform/qt/TerminationSignals.h"
#include "ticker/Unit1.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  try {
    Application->Initialize();
    // Before the form: a signal that comes early waits for the event loop instead of killing.
    CloseMainFormOnTerminationSignals();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  }
  return 0;
}
