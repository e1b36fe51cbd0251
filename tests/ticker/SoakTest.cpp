// SPDX-License-Identifier: MIT
// Ten thousand refresh cycles in-process against the sample quote service, with the real tray
// icon docked in an XEmbed tray. Run under the asan preset, LeakSanitizer checks at exit that
// nothing leaked; in every build the resident size must stay flat once warm.

#include <unistd.h>
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/QtText.h"
#include "text/Literals.h"
#include "ticker/Unit1.h"

namespace {

constexpr int kCycles = 10000;
constexpr int kWarmCycles = 1000;
// Allocator caches and Qt's font and pixmap caches settle during the warm-up; after it, growth
// this large would be a leak of about 100 bytes a cycle.
constexpr long kFlatBytes = 1024 * 1024;

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

class SoakTest : public QObject {
  Q_OBJECT

  QProcess service;

 private slots:
  void initTestCase() {
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(KABU_QUOTE_SERVICE, {"--source", "sample", "--port", "0", "--quiet"});
    QVERIFY(service.waitForStarted(10000));
    QVERIFY(service.waitForReadyRead(10000));
    const QByteArray origin = service.readLine().trimmed();
    QVERIFY(origin.startsWith("http://127.0.0.1:"));
    setenv("KABUTRAY_QUOTE_ORIGIN", origin.constData(), 1);
  }

  void cleanupTestCase() {
    service.terminate();
    service.waitForFinished(10000);
  }

  void tenThousandCycles() {
    int boxes = 0;
    SetDialogHook([&](const DialogRequest&) {
      ++boxes;
      return std::nullopt;
    });
    auto form = std::make_unique<TForm1>(Application);
    form->Timer1->SetEnabled(false);
    form->OnCreate(form.get());

    long warm = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      Application->HandleEvent([&] { form->Timer1Timer(form->Timer1.get()); });
      if (cycle == kWarmCycles) warm = ResidentBytes();
    }
    const long end = ResidentBytes();
    qInfo("resident: %ld KiB after %d cycles, %ld KiB after %d", warm / 1024, kWarmCycles,
          end / 1024, kCycles);
    QCOMPARE(boxes, 0);
    QVERIFY(form->TickerText.starts_with(cp932::kUpArrow) ||
            form->TickerText.starts_with(cp932::kDownArrow));
    QVERIFY2(end - warm < kFlatBytes, qPrintable(QString::number((end - warm) / 1024) + " KiB"));
    form->SetTrayIcon(tiDelete);
    form.reset();
    SetDialogHook({});
  }
};

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  SoakTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "SoakTest.moc"
