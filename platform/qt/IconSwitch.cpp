// SPDX-License-Identifier: MIT
#include "platform/qt/IconSwitch.h"

namespace icon_switch {

State Next(State s, Event event) {
  if (s.place == Place::Down && event != Event::PutUp && event != Event::PutUpWithoutBus) return s;
  // After an exchange: the question asked meanwhile is due, or nothing is.
  const auto settle = [&s] {
    s.talk = s.again ? Talk::Due : Talk::Quiet;
    s.again = false;
  };
  // An answer counts only while its own exchange is out: a late one moves nothing.
  const auto hostQuestionOut = [&s] { return s.talk == Talk::Asking; };
  const auto registrationOut = [&s] { return s.talk == Talk::Registering; };
  switch (event) {
    case Event::PutUp:
      s.place = Place::Undecided;
      s.talk = Talk::Asking;
      s.again = false;
      s.takenBy.reset();
      break;
    case Event::PutUpWithoutBus:
      s.place = s.standIn;
      s.talk = Talk::Offline;
      s.again = false;
      s.takenBy.reset();
      break;
    case Event::FirstWaitOver:
      if (s.place == Place::Undecided) s.place = s.standIn;
      break;
    case Event::OwnerChanged:
      ++s.owner;
      [[fallthrough]];
    case Event::HostChanged:
      // Offline, the stand-in is up already; a question due answers the change too.
      if (s.talk == Talk::Quiet)
        s.talk = Talk::Asking;
      else if (s.talk == Talk::Asking || s.talk == Talk::Registering)
        s.again = true;
      break;
    case Event::HostThere:
      if (!hostQuestionOut()) break;
      if (s.place == Place::Item && s.takenBy == s.owner)
        settle();
      else
        s.talk = Talk::Registering;
      break;
    case Event::NoHost:
      if (!hostQuestionOut()) break;
      s.place = s.standIn;
      settle();
      break;
    case Event::NoAnswer:
      // The stand-in shows, as after a "no"; but unlike after a "no" the watcher is asked again
      // once the pause is over, since Plasma's watcher never announces its host and no signal
      // would bring the question back. That question answers any change seen meanwhile too.
      if (!hostQuestionOut()) break;
      s.place = s.standIn;
      s.talk = Talk::Retry;
      s.again = false;
      break;
    case Event::AnswerLost:
      if (hostQuestionOut()) settle();
      break;
    case Event::Taken:
      if (!registrationOut()) break;
      s.takenBy = s.owner;
      s.place = Place::Item;
      settle();
      break;
    case Event::TakenByAnEarlier:
      if (!registrationOut()) break;
      s.talk = Talk::Due;
      s.again = false;
      break;
    case Event::Refused:
      if (!registrationOut()) break;
      s.takenBy.reset();
      s.place = s.standIn;
      s.talk = Talk::Retry;
      s.again = false;
      break;
    case Event::QuestionDue:
      if (s.talk == Talk::Due || s.talk == Talk::Retry) s.talk = Talk::Asking;
      break;
    case Event::BusLost:
      if (s.talk == Talk::Offline) break;
      s.place = s.standIn;
      s.talk = Talk::Offline;
      s.again = false;
      s.takenBy.reset();
      break;
    case Event::BusBack:
      // The new connection is a new listener: whoever holds the watcher's name has not heard
      // of its item.
      if (s.talk != Talk::Offline) break;
      ++s.owner;
      s.talk = Talk::Asking;
      break;
    case Event::TakenDown:
      s.place = Place::Down;
      s.talk = Talk::Offline;
      s.again = false;
      s.takenBy.reset();
      break;
  }
  return s;
}

}  // namespace icon_switch
