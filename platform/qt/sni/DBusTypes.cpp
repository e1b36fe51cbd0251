// SPDX-License-Identifier: MIT
#include "platform/qt/sni/DBusTypes.h"

#include <QDBusMetaType>

// Marshals the structs of the tray item and its menu to and from D-Bus. Each pair of operators
// opens a structure, streams the fields in one fixed order and closes it; that order is the wire
// signature, so writer, reader and the signature noted at the struct must change together. List
// fields go element by element through the operators of their element type. RegisterSniDBusTypes
// makes the operators known to Qt D-Bus, which needs them before such a value travels in a
// variant, property or call.
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap) {
  arg.beginStructure();
  arg << pixmap.width << pixmap.height << pixmap.argb;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap) {
  arg.beginStructure();
  arg >> pixmap.width >> pixmap.height >> pixmap.argb;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
  arg.beginStructure();
  arg << tip.iconName << tip.pixmaps << tip.title << tip.body;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
  arg.beginStructure();
  arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.body;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& layout) {
  arg.beginStructure();
  arg << layout.id << layout.properties;
  // av, whatever the children hold: each is a variant of a layout.
  arg.beginArray(qMetaTypeId<QDBusVariant>());
  // A child that holds a MenuLayout comes back through this operator, so the tree is written depth
  // first; an entry without children still writes an empty array, which keeps the signature
  // (ia{sv}av).
  for (const QVariant& child : layout.children) arg << QDBusVariant(child);
  arg.endArray();
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& layout) {
  arg.beginStructure();
  arg >> layout.id >> layout.properties;
  // The caller's layout may already hold children, and the loop below only appends.
  layout.children.clear();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // A structure inside a variant arrives as a QDBusArgument still to be demarshalled, so a
    // reader needs qdbus_cast<MenuLayout> for each child.
    layout.children.push_back(child.variant());
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemRemoved& item) {
  arg.beginStructure();
  arg << item.id << item.names;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemRemoved& item) {
  arg.beginStructure();
  arg >> item.id >> item.names;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event) {
  arg.beginStructure();
  // The data is a QDBusVariant, so it is written as v whatever it holds, as (isvu) demands.
  arg << event.id << event.eventId << event.data << event.timestamp;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event) {
  arg.beginStructure();
  arg >> event.id >> event.eventId >> event.data >> event.timestamp;
  arg.endStructure();
  return arg;
}

void RegisterSniDBusTypes() {
  // The static's initializer runs once, on the first call; later calls find it done.
  static const bool registered = [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuItemRemoved>();
    qDBusRegisterMetaType<MenuItemRemovedList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEventList>();
    // The slots and signals name the lists by these names.
    qRegisterMetaType<SniPixmaps>("SniPixmaps");
    qRegisterMetaType<MenuItemPropertiesList>("MenuItemPropertiesList");
    qRegisterMetaType<MenuItemRemovedList>("MenuItemRemovedList");
    qRegisterMetaType<MenuEventList>("MenuEventList");
    return true;
  }();
  (void)registered;
}
