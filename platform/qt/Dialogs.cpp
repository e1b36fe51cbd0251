// SPDX-License-Identifier: MIT
#include "platform/qt/Dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/Application.h"
#include "platform/qt/QtText.h"
#include "text/Literals.h"

namespace {

DialogHook& Hook() {
  static DialogHook hook;
  return hook;
}

// The error report or message box now open, if any.
bool boxOpen = false;
// The input box now open, if any.
QDialog* inputOpen = nullptr;

// Runs `show` unless a box is open already: then the request is dropped, so that a fault that
// lasts while nobody is there to close its box piles up no boxes.
template <class Show>
void OneBoxAtATime(Show show) {
  if (boxOpen) return;
  boxOpen = true;
  struct Closed {
    ~Closed() { boxOpen = false; }
  } closed;
  TApplication::WaitingForUser waiting;
  show();
}

// Runs the dialog's modal loop. Modal to its window, and it has none: the icon and its menu
// stay usable while it waits, so that a menu command acts at once whatever is open.
int WaitWithoutBlocking(QDialog& dialog) {
  dialog.setWindowModality(Qt::WindowModal);
  return dialog.exec();
}

void ShowBox(QMessageBox::Icon icon, std::string_view caption, std::string_view text) {
  QMessageBox box(icon, FromCp932(caption), FromCp932(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  WaitWithoutBlocking(box);
}

}  // namespace

void SetDialogHook(DialogHook hook) { Hook() = std::move(hook); }

void ShowMessageBox(std::string_view caption, std::string_view text) {
  OneBoxAtATime([&] {
    if (Hook())
      Hook()({DialogRequest::Message, std::string(caption), std::string(text), {}, {}});
    else
      ShowBox(QMessageBox::NoIcon, caption, text);
  });
}

void ShowErrorBox(std::string_view caption, std::string_view text) {
  OneBoxAtATime([&] {
    if (Hook())
      Hook()({DialogRequest::ErrorReport, std::string(caption), std::string(text), {}, {}});
    else
      ShowBox(QMessageBox::Critical, caption, text);
  });
}

std::string InputBox(std::string_view caption, std::string_view prompt,
                     std::string_view defaultText, const InputCheck& check) {
  if (inputOpen) {
    inputOpen->raise();
    inputOpen->activateWindow();
    return std::string(defaultText);
  }
  TApplication::WaitingForUser waiting;
  const auto judge = [&](std::string typed) {
    return check ? check(typed) : InputVerdict{std::move(typed), {}};
  };
  if (Hook()) {
    DialogRequest request{DialogRequest::Input,
                          std::string(caption),
                          std::string(prompt),
                          std::string(defaultText),
                          {}};
    for (;;) {
      auto typed = Hook()(request);
      if (!typed) return std::string(defaultText);
      InputVerdict verdict = judge(std::move(*typed));
      if (verdict.refusal.empty()) return std::move(verdict.text);
      request.refusal = std::move(verdict.refusal);
    }
  }

  QDialog dialog;
  dialog.setWindowTitle(FromCp932(caption));
  auto* label = new QLabel(FromCp932(prompt));
  label->setTextFormat(Qt::PlainText);
  auto* field = new QLineEdit(FromCp932(defaultText));
  field->setMaxLength(255);
  field->selectAll();
  field->setMinimumWidth(260);
  // Why the last text was refused; the typed text is shown in it as the characters it is.
  auto* refusal = new QLabel;
  refusal->setObjectName(QStringLiteral("refusal"));
  refusal->setTextFormat(Qt::PlainText);
  refusal->setWordWrap(true);
  refusal->setMaximumWidth(320);
  refusal->hide();
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(FromCp932(cp932::kCancelCaption), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  std::string accepted;
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    InputVerdict verdict = judge(ToCp932(field->text()));
    if (verdict.refusal.empty()) {
      accepted = std::move(verdict.text);
      dialog.accept();
      return;
    }
    refusal->setText(FromCp932(verdict.refusal));
    refusal->show();
    field->selectAll();
    field->setFocus();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(field);
  layout->addWidget(refusal);
  layout->addWidget(buttons);
  // Minimum and maximum size the same: tiling compositors (sway) float such a window instead
  // of tiling it across the screen.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  inputOpen = &dialog;
  struct Closed {
    ~Closed() { inputOpen = nullptr; }
  } closed;
  // Esc and closing the window reject, which hands the default back.
  if (WaitWithoutBlocking(dialog) != QDialog::Accepted) return std::string(defaultText);
  return accepted;
}
