// SPDX-License-Identifier: MIT
#pragma once

// The structured values that the StatusNotifierItem and com.canonical.dbusmenu interfaces put on
// the bus, with their D-Bus marshalling.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariantMap>

// One image of an icon, (iiay): ARGB32 pixels in network byte order.
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// (sa(iiay)ss): icon name, icon images, title, body. Hosts render the body as markup.
struct SniToolTip {
  QString iconName;
  SniPixmaps pixmaps;
  QString title;
  QString body;
};

// (ia{sv}av): a menu entry, its properties and its children (each a variant of this type).
struct MenuLayout {
  int id = 0;
  QVariantMap properties;
  QVariantList children;
};

// (ia{sv}): the properties of one entry.
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (ias): names of properties an entry no longer has.
struct MenuItemRemoved {
  int id = 0;
  QStringList names;
};
using MenuItemRemovedList = QList<MenuItemRemoved>;

// (isvu): one event of EventGroup.
struct MenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  unsigned timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemRemoved& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemRemoved& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event);

// Registers the types above with Qt D-Bus; safe to call more than once.
void RegisterSniDBusTypes();

Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(MenuLayout)
Q_DECLARE_METATYPE(MenuItemProperties)
Q_DECLARE_METATYPE(MenuItemRemoved)
Q_DECLARE_METATYPE(MenuEvent)
