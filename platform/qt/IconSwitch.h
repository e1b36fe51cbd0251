// SPDX-License-Identifier: MIT
#pragma once

// What the switching notification icon (SwitchingNotificationIcon) is at, as one value, and the
// events that move it: pure C++, so that each move is seen without a bus or a display. The icon
// turns what happens into events, and acts at the edges, where a part of the state changes.
//
// The state has two parts, since the XEmbed icon stands in while the watcher is asked again:
// where the icon shows, and what is out with the StatusNotifierWatcher. One exchange with the
// watcher is out at a time.

#include <optional>

namespace icon_switch {

// Where the icon shows.
enum class Place {
  Down,       // not up: before Add, after Delete
  Undecided,  // up, nothing shows until the watcher's first answer or a short while
  Item,       // as the StatusNotifierItem, taken by a watcher with a host
  XEmbed,     // as the XEmbed icon, docked once a tray is there
  Nowhere,    // no watcher with a host, and no X11 for the XEmbed icon: no notification area
};

// What is out with the StatusNotifierWatcher.
enum class Talk {
  Offline,      // no connection to the session bus, nothing to ask
  Quiet,        // nothing out, nothing due
  Due,          // the next question waits out the spacing between two questions
  Retry,        // the next question waits out the pause after no answer or a refusal
  Asking,       // a question about the host is out
  Registering,  // the item's registration is out
};

enum class Event {
  PutUp,             // Add, with the item on a connection to the bus
  PutUpWithoutBus,   // Add, with no bus to put the item on
  FirstWaitOver,     // the watcher's first answer took too long
  HostChanged,       // the watcher says a host came or went
  OwnerChanged,      // the watcher's name changed hands: its owner has not heard of the item
  HostThere,         // the answer: a host is there
  NoHost,            // the answer: no host, no watcher, an error, or no boolean
  NoAnswer,          // no answer in time
  AnswerLost,        // the question's connection went; the icon looks at it next
  Taken,             // the watcher's owner took the item
  TakenByAnEarlier,  // an owner that has since given up the name took the item
  Refused,           // the registration was refused or not answered
  QuestionDue,       // the wait before the next question is over
  BusLost,           // the connection to the session bus went
  BusBack,           // a new connection to the session bus
  TakenDown,         // Delete
};

struct State {
  Place place = Place::Down;
  Talk talk = Talk::Offline;
  // Where the icon goes when no host has the item: XEmbed on X11, Nowhere elsewhere.
  Place standIn = Place::XEmbed;
  // Something changed while an exchange was out: ask once more after it.
  bool again = false;
  // Owners the watcher's name has had, "none" among them; and the one that took the item, while
  // the item shows.
  unsigned owner = 0;
  std::optional<unsigned> takenBy;

  bool operator==(const State&) const = default;
};

State Next(State state, Event event);

}  // namespace icon_switch
