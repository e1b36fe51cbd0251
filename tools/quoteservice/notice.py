# SPDX-License-Identifier: MIT
"""What a client is told about a code beside, or instead of, its quote: one line, Japanese
first, then English, naming the source, the cause and when the service asks again.

GET /q answers with a quote page as ever; where there is none to give it answers 503 with
Kabu-Quote-Service-State (unavailable: the last request failed; pending: the first request has
not come back yet) and the line as its body. A quote page carries the line in
Kabu-Quote-Service-Notice (percent-encoded UTF-8) when it stands beside the quote: a quote
left old by failing requests, or the sample's made-up prices."""

import datetime
import urllib.parse

from . import record, render
from .reply import Reply

STATE_HEADER = "Kabu-Quote-Service-State"
NOTICE_HEADER = "Kabu-Quote-Service-Notice"
PLAIN = "text/plain; charset=utf-8"


def next_try(at, wall):
    """(Japanese, English) of when the next request goes out: `at` is its wall time (JST), or
    None when none is due before the market opens again."""
    if at is None:
        return "次は市場が開いてから", "next try when the market opens"
    at = at.astimezone(record.JST)
    if at <= wall:
        return "次はすぐ", "next try at the next ask"
    clock = f"{at.hour}:{at.minute:02d}"
    if at.date() != wall.astimezone(record.JST).date():
        clock = f"{at.month}月{at.day}日 {clock}"
    return f"次は {clock}", f"next try {clock}"


def failure_words(source, failure, rate_limit):
    """(Japanese, English) of why `source` gave no quote, without the time of the next try."""
    name = source.name
    detail = render.printable(source.redact(getattr(failure, "detail", None) or str(failure)))
    if isinstance(failure, record.RateLimited):
        wait = "" if failure.wait is None else f"、Retry-After {failure.wait:g} 秒"
        wait_en = "" if failure.wait is None else f", Retry-After {failure.wait:g} s"
        if rate_limit:
            return (f"{name} が要求の多すぎを告げました (HTTP 429{wait}; この相場サービスは 1 分に "
                    f"{rate_limit} 回まで尋ねます)",
                    f"{name} answered too many requests (HTTP 429{wait_en}; this service asks "
                    f"it at most {rate_limit} times a minute)")
        return (f"{name} が要求の多すぎを告げました (HTTP 429{wait})",
                f"{name} answered too many requests (HTTP 429{wait_en})")
    if isinstance(failure, record.Permanent):
        return failure.message, ""
    kind = getattr(failure, "kind", record.UNREADABLE)
    if kind == record.UNREACHABLE:
        return f"{name} に接続できません ({detail})", f"cannot reach {name} ({detail})"
    if kind == record.REFUSED:
        return (f"{name} の相場を退けました ({detail})",
                f"refused the quote {name} gave ({detail})")
    return f"{name} の答えを読めません ({detail})", f"cannot read the answer of {name} ({detail})"


def failure_line(source, failure, rate_limit, at, wall):
    """The whole line for a failure: its words and the next try, in both languages."""
    ja, en = failure_words(source, failure, rate_limit)
    when_ja, when_en = next_try(at, wall)
    if not en:  # a Permanent failure's message holds both languages already
        return ja
    return f"{ja}。{when_ja} / {en}; {when_en}"


def pending_line(source, code):
    return (f"{code} の最初の相場を {source.name} に尋ねています / asking {source.name} for the "
            f"first quote of {code}")


def state_answer(state, line):
    """The 503 of a code without a quote: the state in a header, the line as the body."""
    return Reply(503, PLAIN, render.message_line(line), ((STATE_HEADER, state),))


def with_notice(reply, line):
    """`reply` (a quote page) with `line` in its notice header."""
    encoded = urllib.parse.quote(render.message_line(line).decode("utf-8"), safe="")
    return Reply(reply.status, reply.content_type, reply.body,
                 tuple(reply.headers) + ((NOTICE_HEADER, encoded),))


def wall_of(at, now, wall):
    """The wall time of monotonic `at`, given the pair (`now`, `wall`) read together."""
    return None if at is None else wall + datetime.timedelta(seconds=at - now)
