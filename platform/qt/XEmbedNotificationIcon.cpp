// SPDX-License-Identifier: MIT
#include "platform/qt/XEmbedNotificationIcon.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <xcb/xcb.h>

#include "platform/qt/Application.h"
#include "platform/qt/QtText.h"

namespace {

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Sends what is queued. A broken connection needs nothing here: Qt's X11 platform ends the
// program on it.
void Flush(xcb_connection_t* connection) { (void)xcb_flush(connection); }

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The screen the display names (":0.1" is screen 1), where the tray selection lives.
int ScreenNumber() {
  const char* display = std::getenv("DISPLAY");
  const char* dot = display ? std::strrchr(display, '.') : nullptr;
  const char* colon = display ? std::strrchr(display, ':') : nullptr;
  return dot && colon && dot > colon ? std::atoi(dot + 1) : 0;
}

xcb_window_t RootWindow(xcb_connection_t* connection) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int n = ScreenNumber(); n > 0 && screens.rem > 1; --n) xcb_screen_next(&screens);
  return screens.data ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t TraySelection(xcb_connection_t* connection) {
  static const xcb_atom_t selection =
      Atom(connection, qPrintable(QStringLiteral("_NET_SYSTEM_TRAY_S%1").arg(ScreenNumber())));
  return selection;
}

xcb_window_t TrayManager(xcb_connection_t* connection) {
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, TraySelection(connection)), nullptr);
  const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
  std::free(reply);
  return owner;
}

// Asks the tray to embed `window` (the system tray protocol's SYSTEM_TRAY_REQUEST_DOCK).
void RequestDock(xcb_connection_t* connection, xcb_window_t tray, xcb_window_t window) {
  static const xcb_atom_t opcode = Atom(connection, "_NET_SYSTEM_TRAY_OPCODE");
  xcb_client_message_event_t request = {};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = tray;
  request.type = opcode;
  request.data.data32[0] = XCB_CURRENT_TIME;
  request.data.data32[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
  request.data.data32[2] = window;
  xcb_send_event(connection, 0, tray, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&request));
  Flush(connection);
}

// Adds `mask` to the events this client hears from `window`.
void Listen(xcb_connection_t* connection, xcb_window_t window, uint32_t mask) {
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  if (!attributes) return;
  const uint32_t events = attributes->your_event_mask | mask;
  std::free(attributes);
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
  Flush(connection);
}

// Trays that show no tooltips show the window's name (WM_NAME, _NET_WM_NAME): it follows the
// tip. Set through xcb rather than as the window title: Qt sets a title through Xlib too, and
// that path grew the resident size by some 35 bytes with every change.
void NameWindow(QWidget* tray, const QString& tip) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || !tray->internalWinId()) return;
  static const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  static const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
  const QByteArray name =
      (tip.isEmpty() ? QCoreApplication::applicationName() : WithoutMarkupCharacters(tip)).toUtf8();
  const auto window = xcb_window_t(tray->internalWinId());
  for (xcb_atom_t property : {xcb_atom_t(XCB_ATOM_WM_NAME), netName})
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, utf8, 8,
                        uint32_t(name.size()), name.constData());
  // Trays that hand XEmbed icons on as StatusNotifierItems (LXQt's, KDE's xembedsniproxy) read
  // the name again only when the icon window is drawn on. One pixel copied onto itself draws
  // nothing new and needs no repaint of the icon.
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  const uint32_t noExposures = 0;
  xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  xcb_copy_area(connection, window, window, gc, 0, 0, 0, 0, 1, 1);
  xcb_free_gc(connection, gc);
  Flush(connection);
}

}  // namespace

// The icon's window. Its object name makes Qt's X11 platform treat it as a tray icon window
// (docs/ARCHITECTURE.md, "Decisions"): it gets the tray's visual, Qt asks the tray to embed it as
// it is made, and leaves mapping it to the tray. The icon asks too, as it docks, since a tray may
// come after the window was made (SYSTEM_TRAY_REQUEST_DOCK to the owner of _NET_SYSTEM_TRAY_Sn).
// Nothing of that goes near D-Bus. Drawing, presses, tooltip and name are ours.
class TrayIconWindow : public QWidget {
 public:
  using Press = std::function<void(std::intptr_t)>;

  TrayIconWindow(const QIcon& image, Press press)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
        image_(image),
        press_(std::move(press)) {
    setObjectName(QStringLiteral("QSystemTrayIconSys"));
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_QuitOnClose, false);
    const QSize size(22, 22);  // what trays start from; they resize the window as they like
    setGeometry(QRect(QPoint(0, 0), size));
    setMinimumSize(size);
  }

  void SetTip(const QString& tip, const QString& detail) {
    name_ = tip;
    setToolTip(detail.isEmpty() ? tip : tip + QLatin1Char('\n') + detail);
    NameWindow(this, tip);
    // An open tooltip shows the new tip at once rather than the one it opened with.
    if (tipOpen_ && QToolTip::isVisible()) ShowTip(tipAt_);
  }

  // Lets the tray's own background show through the window (it has the tray's depth, unless
  // the tray asks for a visual with alpha): what the window shows around the icon is then taken
  // from the server once, before the first paint, as Qt's own tray icon does.
  void ShowTrayBackground() {
    xcb_connection_t* connection = X11Connection();
    if (!connection) return;
    const auto window = xcb_window_t(winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const bool alpha = !geometry || geometry->depth == 32;
    std::free(geometry);
    if (alpha) return;
    const uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &parentRelative);
    parentRelative_ = true;
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      ShowTip(static_cast<QHelpEvent*>(event)->globalPos());
      return true;
    }
    if (event->type() == QEvent::WinIdChange) NameWindow(this, name_);
    return QWidget::event(event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (parentRelative_ && grabbedFor_ != size()) {
      xcb_clear_area(X11Connection(), 0, xcb_window_t(winId()), 0, 0, 0, 0);
      background_ = screen()->grabWindow(winId(), 0, 0, width(), height());
      grabbedFor_ = size();
    }
    if (!background_.isNull())
      painter.drawPixmap(rect(), background_);
    else
      painter.fillRect(rect(), palette().window());
    image_.paint(&painter, rect());
  }

  void mousePressEvent(QMouseEvent* event) override {
    switch (event->button()) {
      case Qt::RightButton:
        press_(WM_RBUTTONDOWN);
        break;
      case Qt::MiddleButton:
        press_(WM_MBUTTONDOWN);
        break;
      case Qt::LeftButton:
        press_(WM_LBUTTONDOWN);
        break;
      default:
        break;
    }
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) press_(WM_LBUTTONDBLCLK);
  }

 private:
  void ShowTip(const QPoint& at) {
    const QString tip = toolTip();
    tipOpen_ = !tip.isEmpty();
    tipAt_ = at;
    if (tip.isEmpty()) {
      QToolTip::hideText();
      return;
    }
    // Escaped into rich text that renders exactly the characters of the tip: Qt would render a
    // tip that looks like markup as rich text.
    QToolTip::showText(at,
                       QStringLiteral("<p style='white-space:pre'>") + tip.toHtmlEscaped() +
                           QStringLiteral("</p>"),
                       this);
  }

  QIcon image_;
  Press press_;
  bool parentRelative_ = false;
  QPixmap background_;
  QSize grabbedFor_;
  bool tipOpen_ = false;
  QPoint tipAt_;
  QString name_;
};

// Hears trays come (the MANAGER message a new owner of the tray selection sends to the root
// window) and go (the destruction of the owner's window).
class TrayManagerWatch : public QAbstractNativeEventFilter {
 public:
  TrayManagerWatch(std::function<void()> came, std::function<void()> went)
      : came_(std::move(came)), went_(std::move(went)) {
    connection_ = X11Connection();
    if (!connection_) return;
    manager_ = Atom(connection_, "MANAGER");
    Listen(connection_, RootWindow(connection_), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    WatchTray(TrayManager(connection_));
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  ~TrayManagerWatch() override {
    if (connection_ && QCoreApplication::instance())
      QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const auto kind = uint8_t(event->response_type & ~0x80);
    if (kind == XCB_CLIENT_MESSAGE) {
      auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (client->type == manager_ && client->format == 32 &&
          client->data.data32[1] == TraySelection(connection_)) {
        WatchTray(client->data.data32[2]);
        // After Qt's own handling of the message, which its docking request goes by.
        QTimer::singleShot(0, [came = came_] { came(); });
      }
    } else if (kind == XCB_DESTROY_NOTIFY) {
      auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
      if (tray_ && destroyed->window == tray_) {
        tray_ = XCB_WINDOW_NONE;
        QTimer::singleShot(0, [went = went_] { went(); });
      }
    }
    return false;
  }

 private:
  void WatchTray(xcb_window_t tray) {
    tray_ = tray;
    if (tray_) Listen(connection_, tray_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }

  std::function<void()> came_;
  std::function<void()> went_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t manager_ = XCB_ATOM_NONE;
  xcb_window_t tray_ = XCB_WINDOW_NONE;
};

bool XEmbedNotificationIcon::TrayIsThere() {
  xcb_connection_t* connection = X11Connection();
  return connection && TrayManager(connection) != XCB_WINDOW_NONE;
}

XEmbedNotificationIcon::XEmbedNotificationIcon(std::function<void()> docked)
    : docked_(std::move(docked)) {}

XEmbedNotificationIcon::~XEmbedNotificationIcon() {
  Delete();
  trays_.reset();
}

void XEmbedNotificationIcon::Add(const QIcon& image, std::string_view tip, unsigned id,
                                 unsigned callbackMessage, Callback callback, TPopupMenu*) {
  image_ = image;
  id_ = id;
  callbackMessage_ = callbackMessage;
  callback_ = std::move(callback);
  tip_ = TipText(tip);
  ++toolTipUpdates_;
  shown_ = true;
  // The menu opens from the callback's right press, as on every other path.
  if (!trays_)
    trays_ = std::make_unique<TrayManagerWatch>(
        [this] {
          if (shown_) Dock();
        },
        [this] {
          if (shown_) Undock();
        });
  if (TrayIsThere()) Dock();
}

void XEmbedNotificationIcon::Modify(std::string_view tip, std::string_view detail) {
  if (!shown_) return;
  QString text = TipText(tip);
  QString more = TipText(detail);
  if (text == tip_ && more == detail_) return;
  tip_ = std::move(text);
  detail_ = std::move(more);
  if (window_) window_->SetTip(tip_, detail_);
  ++toolTipUpdates_;
}

void XEmbedNotificationIcon::Delete() {
  if (!shown_) return;
  shown_ = false;
  Undock();
}

void XEmbedNotificationIcon::Dock() {
  Undock();
  window_ =
      std::make_unique<TrayIconWindow>(image_, [this](std::intptr_t event) { Report(event); });
  const auto window = xcb_window_t(window_->winId());
  window_->ShowTrayBackground();
  window_->SetTip(tip_, detail_);
  window_->show();  // mapped by the tray once embedded
  if (docked_) docked_();
  if (xcb_connection_t* connection = X11Connection())
    if (const xcb_window_t tray = TrayManager(connection)) RequestDock(connection, tray, window);
}

void XEmbedNotificationIcon::Undock() {
  if (!window_) return;
  window_->hide();
  // Destroyed from the event loop: the press or menu command that asked for this may still be
  // running inside the window's own handlers.
  window_.release()->deleteLater();
}

void XEmbedNotificationIcon::Report(std::intptr_t event) {
  if (!callback_) return;
  TMessage message{callbackMessage_, id_, event};
  Application->HandleEvent([this, &message] { callback_(message); });
}
