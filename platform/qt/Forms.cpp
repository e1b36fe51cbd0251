// SPDX-License-Identifier: MIT
#include "platform/qt/Forms.h"

#include "platform/qt/Application.h"

TForm::TForm(TApplication*) {}

TForm::~TForm() = default;

void TForm::DoCreate() {
  if (OnCreate) Application->HandleEvent([this] { OnCreate(this); });
}

void TForm::Close() {
  // Without an OnClose handler this stays caHide, so closing the main form still terminates the
  // application.
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action != caNone && Application->MainForm() == this) Application->Terminate();
}

void TForm::Dispatch(TMessage&) {}

NotificationIcon& TForm::NotifyIcon() {
  // A call after ReleaseNotifyIcon makes a new icon, so references must not be kept across it.
  if (!notifyIcon_) notifyIcon_ = MakeNotificationIcon();
  return *notifyIcon_;
}
