// SPDX-License-Identifier: MIT
#include "service/Notice.h"

#include "service/Render.h"
#include "service/Settings.h"
#include "service/Upstream.h"

namespace svc {

std::pair<std::string, std::string> NextTry(std::optional<WallTime> at, WallTime wall) {
  if (!at) return {"次は市場が開いてから", "next try when the market opens"};
  if (*at <= wall) return {"次はすぐ", "next try at the next ask"};
  JstFields f = Jst(*at);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%d:%02d", f.hour, f.minute);
  std::string text = clock;
  if (JstDay(*at) != JstDay(wall))
    text = std::to_string(f.month) + "月" + std::to_string(f.day) + "日 " + text;
  return {"次は " + text, "next try " + text};
}

std::pair<std::string, std::string> FailureWords(Source& source, const Failure& failure,
                                                 std::optional<int> rate_limit) {
  const std::string& name = source.name;
  std::string detail =
      Printable(source.Redact(failure.detail.empty() ? failure.what() : failure.detail));
  if (failure.kind == Failure::kRateLimited) {
    std::string wait = failure.wait ? "、Retry-After " + G(*failure.wait) + " 秒" : "";
    std::string wait_en = failure.wait ? ", Retry-After " + G(*failure.wait) + " s" : "";
    if (rate_limit)
      return {name + " が要求の多すぎを告げました (HTTP 429" + wait +
                  "; この相場サービスは 1 分に " + std::to_string(*rate_limit) + " 回まで尋ねます)",
              name + " answered too many requests (HTTP 429" + wait_en +
                  "; this service asks it at most " + std::to_string(*rate_limit) +
                  " times a minute)"};
    return {name + " が要求の多すぎを告げました (HTTP 429" + wait + ")",
            name + " answered too many requests (HTTP 429" + wait_en + ")"};
  }
  if (failure.kind == Failure::kPermanent) return {failure.message, ""};
  if (failure.cause == Failure::kUnreachable)
    return {name + " に接続できません (" + detail + ")",
            "cannot reach " + name + " (" + detail + ")"};
  if (failure.cause == Failure::kRefused)
    return {name + " の相場を退けました (" + detail + ")",
            "refused the quote " + name + " gave (" + detail + ")"};
  return {name + " の答えを読めません (" + detail + ")",
          "cannot read the answer of " + name + " (" + detail + ")"};
}

std::string FailureLine(Source& source, const Failure& failure, std::optional<int> rate_limit,
                        std::optional<WallTime> at, WallTime wall) {
  auto [ja, en] = FailureWords(source, failure, rate_limit);
  auto [when_ja, when_en] = NextTry(at, wall);
  if (en.empty()) return ja;  // a Permanent failure's message holds both languages already
  return ja + "。" + when_ja + " / " + en + "; " + when_en;
}

std::string PendingLine(Source& source, long long code) {
  std::string c = std::to_string(code);
  return c + " の最初の相場を " + source.name + " に尋ねています / asking " + source.name +
         " for the first quote of " + c;
}

Reply StateAnswer(const std::string& state, const std::string& line) {
  return {
      503, "text/plain; charset=utf-8", MessageLine(line), {{"Kabu-Quote-Service-State", state}}};
}

Reply WithNotice(Reply reply, const std::string& line) {
  reply.headers.emplace_back("Kabu-Quote-Service-Notice", PercentEncode(MessageLine(line)));
  return reply;
}

}  // namespace svc
