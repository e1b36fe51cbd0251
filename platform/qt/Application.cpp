// SPDX-License-Identifier: MIT
#include "platform/qt/Application.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMetaObject>
#include <utility>

#include "platform/ErrorReport.h"
#include "platform/Exception.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Forms.h"
#include "platform/qt/IconSizes.h"

TApplication* Application = nullptr;

namespace {

// Routes what Qt itself starts through the program's own paths: an end of the session asks the
// main form to close like any other request.
class KabuQApplication : public QApplication {
 public:
  using QApplication::QApplication;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Quit && Application && !Application->Terminated() &&
        Application->MainForm()) {
      Application->MainForm()->Close();
      return true;
    }
    return QApplication::event(event);
  }
};

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : kProgramIconSizes)
    icon.addFile(QStringLiteral(":/kabutray/kabutray-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

TPoint GetCursorPos() {
  const QPoint at = QCursor::pos();
  return {at.x(), at.y()};
}

TApplication::TApplication(int& argc, char** argv)
    : qt_(std::make_unique<KabuQApplication>(argc, argv)) {
  Application = this;
  Title = QCoreApplication::applicationName().toStdString();
  // Dialogs come and go; only closing the main form ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  icon_ = ProgramIcon();
}

TApplication::~TApplication() {
  forms_.clear();
  qt_.reset();
  Application = nullptr;
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  TForm* created = form.get();
  forms_.push_back(std::move(form));
  if (!mainForm_) mainForm_ = created;
  created->DoCreate();
}

void TApplication::Run() {
  // The loop's code is always 0: Terminate is the one way out of it.
  if (!terminated_) (void)QApplication::exec();
  // Objects queued for deletion while the loop ran go now, not never.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TApplication::Terminate() {
  terminated_ = true;
  // exit(), not quit(): quit() comes back here as a request to close the main form.
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::ShowException(const std::exception& error) {
  // The platform's own failures carry their whole text, zero bytes included.
  const auto* own = dynamic_cast<const Exception*>(&error);
  ShowErrorBox(Title, ErrorReportText(own ? std::string_view(own->Message()) : error.what()));
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  ++atWork_;
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  }
  if (--atWork_ == 0) PostIdleHandlers();
}

TApplication::WaitingForUser::WaitingForUser() : atWork_(Application ? Application->atWork_ : 0) {
  if (!Application) return;
  Application->atWork_ = 0;
  Application->PostIdleHandlers();
}

TApplication::WaitingForUser::~WaitingForUser() {
  if (Application) Application->atWork_ = atWork_;
}

void TApplication::WhenIdle(std::function<void()> handler) {
  if (atWork_ == 0)
    HandleEvent(handler);
  else
    idleHandlers_.push_back(std::move(handler));
}

void TApplication::PostIdleHandlers() {
  if (idleHandlers_.empty() || flushPosted_) return;
  flushPosted_ = true;
  const auto flush = [this] { FlushIdleHandlers(); };
  // Queued to an object of this thread, the call is posted and cannot fail.
  (void)QMetaObject::invokeMethod(qt_.get(), flush, Qt::QueuedConnection);
}

void TApplication::FlushIdleHandlers() {
  flushPosted_ = false;
  // A handler at work posts the queue again once it is done.
  if (atWork_ != 0 || idleHandlers_.empty()) return;
  auto handler = std::move(idleHandlers_.front());
  idleHandlers_.erase(idleHandlers_.begin());
  // The rest from the event loop, one at a time: a dialog that this one opens holds none back.
  PostIdleHandlers();
  HandleEvent(handler);
}
