// SPDX-License-Identifier: MIT
#include "platform/qt/QtNotificationIcon.h"

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include "platform/qt/Application.h"
#include "platform/qt/Menus.h"
#include "platform/qt/QtText.h"

namespace {

std::intptr_t PressOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Context:
      return WM_RBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::MiddleClick:
      return WM_MBUTTONDOWN;
    default:
      return WM_LBUTTONDOWN;
  }
}

}  // namespace

void SayNoNotificationAreaYet() {
  std::fprintf(stderr, "%s: no notification area yet; the icon appears when one starts\n",
               qPrintable(QCoreApplication::applicationName()));
}

QtNotificationIcon::QtNotificationIcon() = default;

QtNotificationIcon::~QtNotificationIcon() { Delete(); }

void QtNotificationIcon::Add(const QIcon& image, std::string_view tip, unsigned id,
                             unsigned callbackMessage, Callback callback, TPopupMenu* menu) {
  // The first tray query also settles, for the whole process, whether Qt talks to a
  // StatusNotifierItem host or docks into an XEmbed tray: see SwitchingNotificationIcon.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) SayNoNotificationAreaYet();

  id_ = id;
  callbackMessage_ = callbackMessage;
  callback_ = std::move(callback);
  // Put up again after a Delete, the same icon comes back: one that was taken down may still
  // have its press handler on the stack.
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>(image);
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { Report(PressOf(reason)); });
  } else {
    icon_->setIcon(image);
  }
  tip_ = FromCp932(tip);
  icon_->setToolTip(tip_);
  ++toolTipUpdates_;
  // On XEmbed Qt pops this menu itself on a right press; TPopupMenu::Popup then sees it open.
  if (menu) icon_->setContextMenu(menu->Menu());
  icon_->show();
  shown_ = true;
}

void QtNotificationIcon::Modify(std::string_view tip) {
  if (!shown_) return;
  QString text = FromCp932(tip);
  if (text == tip_) return;
  tip_ = std::move(text);
  icon_->setToolTip(tip_);
  ++toolTipUpdates_;
}

void QtNotificationIcon::Delete() {
  if (!shown_) return;
  shown_ = false;
  // Hidden, not destroyed: see "a quit" in docs/ARCHITECTURE.md.
  icon_->hide();
}

void QtNotificationIcon::Report(std::intptr_t event) {
  if (!callback_) return;
  TMessage message{callbackMessage_, id_, event, 0};
  Application->HandleEvent([this, &message] { callback_(message); });
}

namespace {

// Where the tray's tooltip was last shown, while it may still be open.
QPointer<QWidget> tipShownFor;
QPoint tipShownAt;

void ShowTip(QWidget* tray, const QPoint& at) {
  const QString tip = tray->toolTip();
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return;
  }
  // Escaped into rich text that renders exactly the characters of the tip.
  const QString shown =
      QStringLiteral("<p style='white-space:pre'>") + tip.toHtmlEscaped() + QStringLiteral("</p>");
  QToolTip::showText(at, shown, tray);
  tipShownFor = tray;
  tipShownAt = at;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Trays that show no tooltips show the window's name (WM_NAME, _NET_WM_NAME): it follows the
// tip. Set here through xcb rather than as the window title: Qt sets a title through Xlib too,
// and that path grew the resident size by some 35 bytes with every change.
void NameWindow(QWidget* tray, const QString& tip) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !tray->internalWinId()) return;
  xcb_connection_t* connection = x11->connection();
  static const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  static const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
  const QByteArray name = (tip.isEmpty() ? QCoreApplication::applicationName() : tip).toUtf8();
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
  xcb_flush(connection);
}

}  // namespace

bool TrayIconWidgetEvent(QObject* receiver, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::ToolTip && type != QEvent::ToolTipChange && type != QEvent::WinIdChange) ||
      !receiver->isWidgetType() || receiver->objectName() != QLatin1String("QSystemTrayIconSys"))
    return false;
  auto* tray = static_cast<QWidget*>(receiver);
  if (type == QEvent::ToolTip) {
    ShowTip(tray, static_cast<QHelpEvent*>(event)->globalPos());
    return true;
  }
  NameWindow(tray, WithoutMarkupCharacters(tray->toolTip()));
  // An open tooltip shows the new tip at once rather than the one it opened with.
  if (type == QEvent::ToolTipChange && tipShownFor == tray && QToolTip::isVisible())
    ShowTip(tray, tipShownAt);
  return false;
}
