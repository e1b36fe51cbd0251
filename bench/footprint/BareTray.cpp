// SPDX-License-Identifier: MIT
// The yardstick for kabutray's footprint: a bare Qt tray icon whose tooltip changes once a
// second, and nothing else.

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QPixmap image(22, 22);
  image.fill(QColor(0x1d, 0x3f, 0x66));
  QSystemTrayIcon icon{QIcon(image)};
  icon.setToolTip(QStringLiteral("bare"));
  icon.show();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout,
                   [&] { icon.setToolTip(QStringLiteral("tick %1").arg(++ticks)); });
  timer.start(1000);
  return QApplication::exec();
}
