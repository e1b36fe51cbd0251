// SPDX-License-Identifier: MIT
#pragma once

// Helpers for driving real modal boxes from inside their own event loops.

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Calls `act` with the top modal widget once one is shown (other than `besides`), from within
// its modal loop; gives up after `timeoutMs`. A failed check inside `act` closes the box, so
// that the test cannot hang.
inline void WhenModalShown(std::function<void(QWidget*)> act, int timeoutMs = 5000,
                           QWidget* besides = nullptr) {
  auto* poll = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act, timeoutMs, besides] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != besides && modal->isVisible()) {
      poll->stop();
      poll->deleteLater();
      act(modal);
      if (QTest::currentTestFailed() && modal->isVisible()) modal->close();
    } else if (clock->elapsed() > timeoutMs) {
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start(10);
}

// The visible top-level widgets of class W.
template <class W>
QList<W*> VisibleTopLevels() {
  QList<W*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* typed = qobject_cast<W*>(widget); typed && typed->isVisible()) found.append(typed);
  return found;
}
