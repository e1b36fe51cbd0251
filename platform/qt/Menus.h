// SPDX-License-Identifier: MIT
#pragma once

// A popup menu and its items. Item captions are code page 932; "-" makes a separator.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/Classes.h"

class QAction;
class QMenu;

class TMenuItem : public TObject {
 public:
  TMenuItem(QMenu* menu, std::string_view caption);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  QAction* Action() const { return action_; }

  // Runs as a menu command: docs/ARCHITECTURE.md, "What runs where".
  TNotifyEvent OnClick;

 private:
  std::string caption_;
  QAction* action_;
};

class TPopupMenu : public TObject {
 public:
  TPopupMenu();
  ~TPopupMenu() override;

  TMenuItem* Add(std::string_view caption);
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return items_; }

  // Opens the menu with its left edge at the screen point and returns at once; the chosen
  // item's OnClick runs from the event loop. A menu that is already open (a tray host opened
  // it for the same press) stays as it is: one press, one menu.
  void Popup(int x, int y);

  QMenu* Menu() const { return menu_.get(); }

 private:
  std::unique_ptr<QMenu> menu_;
  std::vector<std::unique_ptr<TMenuItem>> items_;
};
