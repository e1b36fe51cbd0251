// SPDX-License-Identifier: MIT
#pragma once

// The application object: event loop, error report, processing of pending messages, the title
// and icon of the program, and the forms it owns.

#include <QIcon>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/Classes.h"

class QApplication;
class TForm;

class TApplication : public TObject {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates a form; the first one becomes the main form. Its OnCreate runs once construction is
  // complete; what escapes it is reported and the form stays.
  template <class FormClass>
  void CreateForm(FormClass*& reference) {
    auto form = std::make_unique<FormClass>(this);
    reference = form.get();
    Adopt(std::move(form));
  }

  // Runs the event loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Handles every message pending for the event loop, then returns.
  void ProcessMessages();

  // The error report: the message with a full stop appended when its last character sorts after
  // ".", in a modal box with the error icon, captioned with the title.
  void ShowException(const std::exception& error);

  // Runs an event handler the way the event loop does: an exception that escapes it is reported
  // and the program goes on.
  void HandleEvent(const std::function<void()>& handler);

  // What runs where, and what "at work" and "waiting for the user" mean: docs/ARCHITECTURE.md.

  // How many event handlers are at work.
  int HandlersAtWork() const { return atWork_; }

  // Held around a modal loop that waits for the user.
  class WaitingForUser {
   public:
    WaitingForUser();
    ~WaitingForUser();
    WaitingForUser(const WaitingForUser&) = delete;
    WaitingForUser& operator=(const WaitingForUser&) = delete;

   private:
    int atWork_;
  };

  // Runs `handler` as an event handler now when no handler is at work, otherwise as soon as
  // none is. The road of menu commands.
  void WhenIdle(std::function<void()> handler);

  TForm* MainForm() const { return mainForm_; }
  const QIcon& Icon() const { return icon_; }

  // The program's file name; captions the error report and message boxes.
  std::string Title;

 private:
  void Adopt(std::unique_ptr<TForm> form);
  void PostIdleHandlers();
  void FlushIdleHandlers();

  std::unique_ptr<QApplication> qt_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  QIcon icon_;
  bool terminated_ = false;
  int atWork_ = 0;
  std::vector<std::function<void()>> idleHandlers_;
  bool flushPosted_ = false;
};

// The one application object, set while it exists.
extern TApplication* Application;
