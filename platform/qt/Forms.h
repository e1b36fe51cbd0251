// SPDX-License-Identifier: MIT
#pragma once

// A form that is never shown: it owns its components, receives the messages of its
// notification icon, and closing the main form ends the program.

#include <memory>

#include "platform/qt/Classes.h"
#include "platform/qt/NotifyIcon.h"

class TApplication;

// What OnClose leaves of the close: caHide goes on with it, caNone stops it.
enum TCloseAction { caNone, caHide };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm : public TObject {
 public:
  explicit TForm(TApplication* owner);
  ~TForm() override;

  // Runs OnClose; unless it set caNone, the main form then terminates the application.
  void Close();

  // Routes a message to the form's handler for it; the base has none.
  virtual void Dispatch(TMessage& message);

  // The form's notification icon, made on first use.
  NotificationIcon& NotifyIcon();

  TNotifyEvent OnCreate;
  TCloseEvent OnClose;

 protected:
  // Takes the icon object away before the components it refers to (the menu it exports).
  void ReleaseNotifyIcon() { notifyIcon_.reset(); }

 private:
  friend class TApplication;
  void DoCreate();

  std::unique_ptr<NotificationIcon> notifyIcon_;
};
