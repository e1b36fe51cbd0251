// SPDX-License-Identifier: MIT
#include "service/Notice.h"

#include "service/Render.h"
#include "service/Settings.h"
#include "service/Upstream.h"
#include "service/Words.h"

namespace svc {

// The pair is kept apart so that FailureLine can put each half beside the words of its own
// language.
std::pair<std::string, std::string> NextTry(std::optional<WallTime> at, WallTime wall) {
  if (!at) return {Utf8Of(jp::kNextTryAtOpen), "next try when the market opens"};
  if (*at <= wall) return {Utf8Of(jp::kNextTryAtOnce), "next try at the next ask"};
  JstFields f = Jst(*at);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%d:%02d", f.hour, f.minute);
  std::string text = clock;
  // The date is added only when the try falls on another JST day than `wall`; otherwise the clock
  // alone, such as 9:05, is clear enough.
  if (JstDay(*at) != JstDay(wall))
    text = std::to_string(f.month) + Utf8Of(cp932::kMonthMark) + std::to_string(f.day) +
           Utf8Of(cp932::kDayMark) + " " + text;
  return {Fill(jp::kNextTryAt, {text}), "next try " + text};
}

// The kind is tested before the cause, since the cause only tells transient faults apart. What
// matches no earlier test, a kNotFound included, ends in the last return, as kUnreadable is the
// default cause.
std::pair<std::string, std::string> FailureWords(Source& source, const Failure& failure,
                                                 std::optional<int> rate_limit) {
  const std::string& name = source.name;
  // The text goes through the source's Redact before it is put into any line; what() stands in
  // when the detail is empty.
  std::string detail =
      Printable(source.Redact(failure.detail.empty() ? failure.what() : failure.detail));
  if (failure.kind == Failure::kRateLimited) {
    std::string wait = failure.wait ? Fill(jp::kRetryAfter, {G(*failure.wait)}) : "";
    std::string wait_en = failure.wait ? ", Retry-After " + G(*failure.wait) + " s" : "";
    if (rate_limit)
      return {Fill(jp::kTooManyRequestsOfBudget, {name, wait, std::to_string(*rate_limit)}),
              name + " answered too many requests (HTTP 429" + wait_en +
                  "; this service asks it at most " + std::to_string(*rate_limit) +
                  " times a minute)"};
    return {Fill(jp::kTooManyRequests, {name, wait}),
            name + " answered too many requests (HTTP 429" + wait_en + ")"};
  }
  // The empty second string is a signal to FailureLine, which then returns the message alone, with
  // no word on the next try.
  if (failure.kind == Failure::kPermanent) return {failure.message, ""};
  if (failure.cause == Failure::kUnreachable)
    return {Fill(jp::kCannotReach, {name, detail}), "cannot reach " + name + " (" + detail + ")"};
  if (failure.cause == Failure::kRefused)
    return {Fill(jp::kQuoteRefused, {name, detail}),
            "refused the quote " + name + " gave (" + detail + ")"};
  return {Fill(jp::kAnswerUnreadable, {name, detail}),
          "cannot read the answer of " + name + " (" + detail + ")"};
}

std::string FailureLine(Source& source, const Failure& failure, std::optional<int> rate_limit,
                        std::optional<WallTime> at, WallTime wall) {
  auto [ja, en] = FailureWords(source, failure, rate_limit);
  auto [when_ja, when_en] = NextTry(at, wall);
  if (en.empty()) return ja;  // a Permanent failure's message holds both languages already
  return ja + Utf8Of(jp::kFullStop) + when_ja + " / " + en + "; " + when_en;
}

std::string PendingLine(Source& source, long long code) {
  std::string c = std::to_string(code);
  return Fill(jp::kAskingFirst, {c, source.name}) + " / asking " + source.name +
         " for the first quote of " + c;
}

// MessageLine folds line breaks into spaces, so the body is one line of at most 400 bytes.
Reply StateAnswer(const std::string& state, const std::string& line) {
  return {
      503, "text/plain; charset=utf-8", MessageLine(line), {{"Kabu-Quote-Service-State", state}}};
}

// Percent-encoding comes last, because a header value should be plain ASCII and the line holds
// Japanese. The 400-byte limit of MessageLine applies before it, so the header itself can be
// longer. The reply's status, body and earlier headers stay as they were.
Reply WithNotice(Reply reply, const std::string& line) {
  reply.headers.emplace_back("Kabu-Quote-Service-Notice", PercentEncode(MessageLine(line)));
  return reply;
}

}  // namespace svc
