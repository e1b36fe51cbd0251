// SPDX-License-Identifier: MIT
// The icon's switch between the StatusNotifierItem and the XEmbed icon, as a table of moves:
// from a state, an event, to a state.

#include <gtest/gtest.h>

#include "platform/qt/IconSwitch.h"

namespace {

using namespace icon_switch;

// A state of the icon; the watcher's name has had one owner unless `owner` says more.
struct At {
  Place place;
  // The stage of the exchange: Asking and Registering have an answer outstanding, Due and Retry a
  // question still to come, Quiet neither, and Offline has no bus.
  Talk talk;
  // A change came while an answer was outstanding. Once the item is registered, the answer then
  // leads to Due instead of Quiet, and the flag is cleared.
  bool again = false;
  bool taken = false;  // by the first owner
  // Where the icon goes when the item cannot show: XEmbed on X11, Nowhere elsewhere. Rows that
  // leave it out are X11 rows.
  Place standIn = Place::XEmbed;
  // Goes up when another owner is asked: the rows for OwnerChanged on a live icon and for BusBack
  // from Offline expect 2.
  unsigned owner = 1;

  // Turns the short form of a row into the State that Next takes and returns. Members are set by
  // name, so the order in At need not match the order in State.
  State operator()() const {
    State state;
    state.place = place;
    state.talk = talk;
    state.standIn = standIn;
    state.again = again;
    state.owner = owner;
    // The literal 1 and not `owner`: with owner 2 and taken set, the state says that the item was
    // registered with an earlier owner, so a host there means registering again.
    if (taken) state.takenBy = 1u;
    return state;
  }
};

// One row: Next applied to `from` and `event` must give `to`. Rows do not build on each other, so
// their order does not matter.
struct Move {
  const char* name;
  At from;
  Event event;
  At to;
};

constexpr Place kNowhere = Place::Nowhere;

// What a row leaves out is still expected, at its default. "taken down as the item" starts with
// `taken` set and ends without it, so the registration must be forgotten, whereas "the host went"
// repeats it in `to` and so must keep it.
const Move kMoves[] = {
    // Up and down.
    {"put up, the first question goes out",
     {Place::Down, Talk::Offline},
     Event::PutUp,
     {Place::Undecided, Talk::Asking}},
    {"put up without a bus, on X11",
     {Place::Down, Talk::Offline},
     Event::PutUpWithoutBus,
     {Place::XEmbed, Talk::Offline}},
    {"put up without a bus, elsewhere",
     {Place::Down, Talk::Offline, false, false, kNowhere},
     Event::PutUpWithoutBus,
     {kNowhere, Talk::Offline, false, false, kNowhere}},
    {"taken down while registering",
     {Place::XEmbed, Talk::Registering, true},
     Event::TakenDown,
     {Place::Down, Talk::Offline}},
    {"taken down as the item",
     {Place::Item, Talk::Quiet, false, true},
     Event::TakenDown,
     {Place::Down, Talk::Offline}},
    {"down, nothing moves it",
     {Place::Down, Talk::Offline},
     Event::OwnerChanged,
     {Place::Down, Talk::Offline}},
    {"down, no late answer",
     {Place::Down, Talk::Offline},
     Event::HostThere,
     {Place::Down, Talk::Offline}},

    // The first answer.
    {"the first answer is slow: the stand-in comes",
     {Place::Undecided, Talk::Asking},
     Event::FirstWaitOver,
     {Place::XEmbed, Talk::Asking}},
    {"the first wait over once decided",
     {Place::Item, Talk::Quiet, false, true},
     Event::FirstWaitOver,
     {Place::Item, Talk::Quiet, false, true}},
    {"a host: registering, nothing shows yet",
     {Place::Undecided, Talk::Asking},
     Event::HostThere,
     {Place::Undecided, Talk::Registering}},
    {"no host on X11: the XEmbed icon",
     {Place::Undecided, Talk::Asking},
     Event::NoHost,
     {Place::XEmbed, Talk::Quiet}},
    {"no host elsewhere: no notification area",
     {Place::Undecided, Talk::Asking, false, false, kNowhere},
     Event::NoHost,
     {kNowhere, Talk::Quiet, false, false, kNowhere}},
    {"no answer: the stand-in, asked again later",
     {Place::Undecided, Talk::Asking},
     Event::NoAnswer,
     {Place::XEmbed, Talk::Retry}},
    {"no answer after a change meanwhile: the one question later answers both",
     {Place::XEmbed, Talk::Asking, true},
     Event::NoAnswer,
     {Place::XEmbed, Talk::Retry}},
    {"the answer's connection went",
     {Place::Undecided, Talk::Asking},
     Event::AnswerLost,
     {Place::Undecided, Talk::Quiet}},

    // Registration.
    {"taken: the item shows",
     {Place::XEmbed, Talk::Registering},
     Event::Taken,
     {Place::Item, Talk::Quiet, false, true}},
    {"taken after a change meanwhile: asked again",
     {Place::Undecided, Talk::Registering, true},
     Event::Taken,
     {Place::Item, Talk::Due, false, true}},
    {"taken by an owner that left: asked again",
     {Place::XEmbed, Talk::Registering},
     Event::TakenByAnEarlier,
     {Place::XEmbed, Talk::Due}},
    {"refused: the stand-in, asked again later",
     {Place::Undecided, Talk::Registering},
     Event::Refused,
     {Place::XEmbed, Talk::Retry}},
    {"refused with the item up from an earlier owner",
     {Place::Item, Talk::Registering},
     Event::Refused,
     {Place::XEmbed, Talk::Retry}},

    // Changes on the bus.
    {"a host signal: asked",
     {Place::XEmbed, Talk::Quiet},
     Event::HostChanged,
     {Place::XEmbed, Talk::Asking}},
    {"a host signal while asking: once more after",
     {Place::XEmbed, Talk::Asking},
     Event::HostChanged,
     {Place::XEmbed, Talk::Asking, true}},
    {"a host signal while registering: once more after",
     {Place::Undecided, Talk::Registering},
     Event::HostChanged,
     {Place::Undecided, Talk::Registering, true}},
    {"a host signal with a question due: that one answers it",
     {Place::XEmbed, Talk::Retry},
     Event::HostChanged,
     {Place::XEmbed, Talk::Retry}},
    {"a host signal offline: the stand-in stays",
     {Place::XEmbed, Talk::Offline},
     Event::HostChanged,
     {Place::XEmbed, Talk::Offline}},
    {"a new owner: asked, and the item is not its own",
     {Place::Item, Talk::Quiet, false, true},
     Event::OwnerChanged,
     {Place::Item, Talk::Asking, false, true, Place::XEmbed, 2}},
    {"a host, the item already its own: nothing to do",
     {Place::Item, Talk::Asking, false, true},
     Event::HostThere,
     {Place::Item, Talk::Quiet, false, true}},
    {"a host, the item already its own, a change meanwhile",
     {Place::Item, Talk::Asking, true, true},
     Event::HostThere,
     {Place::Item, Talk::Due, false, true}},
    {"a host for the item of an earlier owner: registered again",
     {Place::Item, Talk::Asking},
     Event::HostThere,
     {Place::Item, Talk::Registering}},
    {"the host went: the stand-in",
     {Place::Item, Talk::Asking, false, true},
     Event::NoHost,
     {Place::XEmbed, Talk::Quiet, false, true}},
    {"a question due",
     {Place::XEmbed, Talk::Due},
     Event::QuestionDue,
     {Place::XEmbed, Talk::Asking}},
    {"the pause after no answer over",
     {Place::XEmbed, Talk::Retry},
     Event::QuestionDue,
     {Place::XEmbed, Talk::Asking}},
    {"a late timer while quiet",
     {Place::XEmbed, Talk::Quiet},
     Event::QuestionDue,
     {Place::XEmbed, Talk::Quiet}},

    // Stale answers: none is taken for another exchange.
    {"an answer with no question out",
     {Place::XEmbed, Talk::Registering},
     Event::NoHost,
     {Place::XEmbed, Talk::Registering}},
    {"a registration answer with none out",
     {Place::XEmbed, Talk::Asking},
     Event::Taken,
     {Place::XEmbed, Talk::Asking}},
    {"no answer to a question not out",
     {Place::XEmbed, Talk::Registering},
     Event::NoAnswer,
     {Place::XEmbed, Talk::Registering}},

    // The bus.
    {"the bus went: the stand-in",
     {Place::Item, Talk::Registering, true, true},
     Event::BusLost,
     {Place::XEmbed, Talk::Offline}},
    {"the bus went, elsewhere",
     {Place::Item, Talk::Quiet, false, true, kNowhere},
     Event::BusLost,
     {kNowhere, Talk::Offline, false, false, kNowhere}},
    {"the bus is back: a new owner asked",
     {Place::XEmbed, Talk::Offline},
     Event::BusBack,
     {Place::XEmbed, Talk::Asking, false, false, Place::XEmbed, 2}},
    {"back while connected: nothing",
     {Place::XEmbed, Talk::Quiet},
     Event::BusBack,
     {Place::XEmbed, Talk::Quiet}},
};

TEST(IconSwitch, Moves) {
  for (const Move& move : kMoves) {
    // Adds the row's name to any failure below. The checks are EXPECT and not ASSERT, so one
    // failing row does not hide those after it.
    SCOPED_TRACE(move.name);
    const State to = Next(move.from(), move.event);
    // Place and talk are compared on their own first, so that a failure says which of the two is
    // wrong.
    EXPECT_EQ(to.place, move.to.place);
    EXPECT_EQ(to.talk, move.to.talk);
    // Only this line can catch a mistake in the other members. For "a new owner: asked", place and
    // talk would match even if the owner had stayed 1.
    EXPECT_EQ(to, move.to());
  }
}

}  // namespace
