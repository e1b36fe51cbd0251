// SPDX-License-Identifier: MIT
#include "platform/qt/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>

#include "platform/qt/Application.h"
#include "platform/qt/QtText.h"

TMenuItem::TMenuItem(QMenu* menu, std::string_view caption)
    : caption_(caption), action_(new QAction(FromCp932(caption), menu)) {
  // A separator shows no text; some styles would draw the "-" beside the line.
  if (caption_ == "-") {
    action_->setSeparator(true);
    action_->setText(QString());
  }
  // The command runs from the event loop, as a posted command would: not inside the menu's
  // mouse handling or the tray host's D-Bus call, which then returns at once.
  QObject::connect(action_, &QAction::triggered, [this] {
    // Queued to an object of this thread, the call is posted and cannot fail.
    (void)QMetaObject::invokeMethod(
        action_,
        [this] {
          Application->WhenIdle([this] {
            if (OnClick) OnClick(this);
          });
        },
        Qt::QueuedConnection);
  });
  menu->addAction(action_);
}

TMenuItem::~TMenuItem() { delete action_; }

TPopupMenu::TPopupMenu() : menu_(std::make_unique<QMenu>()) {}

TPopupMenu::~TPopupMenu() {
  items_.clear();
  menu_.reset();
}

TMenuItem* TPopupMenu::Add(std::string_view caption) {
  items_.push_back(std::make_unique<TMenuItem>(menu_.get(), caption));
  return items_.back().get();
}

void TPopupMenu::Popup(int x, int y) {
  if (menu_->isVisible()) return;
  menu_->popup(QPoint(x, y));
}
