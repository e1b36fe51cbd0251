// SPDX-License-Identifier: MIT
#include "service/Render.h"

#include "service/CharTables.h"
#include "service/Files.h"
#include "service/Words.h"

// Only ICU's UTF-8 macro, which is all in the header: the tables stand for the rest of ICU.
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>

namespace svc {
namespace {

constexpr std::string_view kNews[] = {
    jp::kNewsTokyoClose, jp::kNewsNikkeiMorning, jp::kNewsForex,   jp::kNewsEmerging,
    jp::kNewsFutures,    jp::kNewsEarnings,      jp::kNewsNewYork, jp::kNewsBonds,
};

// The title is pasted in as it is, so callers pass text that is already HTML: FiguresOf has
// escaped the name by then. The charset named here is why the finished page has to go through
// ToEucJp.
std::string Head(const std::string& title) {
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
         "<html><head>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">\n"
         "<title>" +
         title + Utf8Of(jp::kTitleSuffix) +
         "</title>\n"
         "<style type=\"text/css\"><!--\n"
         "body{font-family:sans-serif;margin:0} .yjS{font-size:small} .yjM{font-size:medium}\n"
         "td.stoksPrice{font-weight:bold} a:link{color:#1b0f8f} a:visited{color:#610d96}\n"
         "--></style>\n"
         "</head>\n<body>\n";
}

// The same on every page: made once.
const std::string& Navigation() {
  // A function-local static is initialised once, even when several threads ask for their first
  // page together; later calls share the same string.
  static const std::string navigation = [] {
    constexpr std::string_view items[] = {jp::kNavTop,       jp::kNavStocks,   jp::kNavFunds,
                                          jp::kNavForex,     jp::kNavFutures,  jp::kNavNews,
                                          jp::kNavBoard,     jp::kNavRanking,  jp::kNavPortfolio,
                                          jp::kNavScreening, jp::kNavEarnings, jp::kNavHelp};
    std::string links;
    int i = 0;
    for (std::string_view t : items)
      links += "<td><a href=\"http://finance.example/" + std::to_string(i++) + "\">" + Utf8Of(t) +
               "</a></td>\n";
    return "<table width=\"100%\" border=0 cellspacing=0 cellpadding=0><tr>\n"
           "<td><img src=\"http://img.example/logo.gif\" width=232 height=34 alt=\"" +
           Utf8Of(jp::kLogoAlt) + "\"></td>\n" + links +
           "</tr></table>\n"
           "<form action=\"/q\" method=get><table><tr><td class=yjS>" +
           Utf8Of(jp::kSearchLabel) +
           "</td><td><input type=text name=s size=20><input type=submit value=\"" +
           Utf8Of(jp::kSearchButton) + "\"></td></tr></table></form>\n";
  }();
  return navigation;
}

// Filler that depends on nothing but its arguments, so the same code and rounds give the same
// rows. Each round writes every headline once; with 0 rounds only the heading is left.
std::string News(long long code, int rounds) {
  std::vector<std::string> lines;
  for (std::string_view line : kNews) lines.push_back(Utf8Of(line));
  const std::string month = "12" + Utf8Of(cp932::kMonthMark), day = Utf8Of(cp932::kDayMark);
  const std::string credit = Utf8Of(jp::kNewsCredit);
  std::string rows;
  char clock[32];
  for (int n = 0; n < rounds; ++n) {
    int i = 0;
    for (const std::string& line : lines) {
      // The remainders keep the made-up times valid: hours run from 9 to 15, minutes stay below 60
      // and days run from 1 to 28. Round 2, headline 7 gives the 10th at 9:21.
      std::snprintf(clock, sizeof clock, "%d:%02d", 9 + i % 7, (n * 7 + i) % 60);
      rows += "<tr><td class=yjS nowrap>" + month + std::to_string((n + i) % 28 + 1) + day + " " +
              clock + "</td><td class=yjS><a href=\"http://news.example/" + std::to_string(code) +
              "/" + std::to_string(n) + std::to_string(i) + "\">" + line + "</a>" + credit +
              "</td></tr>\n";
      ++i;
    }
  }
  return "<table border=0 cellspacing=0 cellpadding=2 width=\"100%\">\n"
         "<tr><td colspan=2 class=yjM><b>" +
         Utf8Of(jp::kRelatedNews) + "</b></td></tr>\n" + rows + "</table>\n";
}

const std::string& Footer() {
  static const std::string footer =
      "<hr size=1 noshade>\n<center><span class=yjS>" + Utf8Of(jp::kFooterNote) +
      "<br>Copyright (C) 2008 Yahoo Japan Corporation. All Rights Reserved.</span></center>\n"
      "</body></html>\n";
  return footer;
}

// Builds the digits by hand because std::to_string takes no 128-bit integer. The do-while makes 0
// come out as "0" rather than as nothing.
std::string Grouped(UInt128 whole) {
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(whole % 10)));
    whole /= 10;
  } while (whole);
  // Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
  // 1234,567 and then 1,234,567.
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

// units at `decimals` places as 1,234.50 (no sign).
std::string Money(Int128 units, int decimals) {
  // The sign is dropped here, so a caller that wants one puts it in front itself.
  UInt128 u = units < 0 ? (UInt128)(-units) : (UInt128)units;
  UInt128 p = 1;
  for (int i = 0; i < decimals; ++i) p *= 10;
  std::string text = Grouped(u / p);
  if (decimals > 0) {
    std::string frac;
    UInt128 f = u % p;
    // Runs once for each decimal place instead of until f is 0, which keeps leading zeros: 5 left
    // over at two places gives "05", not "5".
    for (int i = 0; i < decimals; ++i) {
      frac.insert(frac.begin(), char('0' + int(f % 10)));
      f /= 10;
    }
    text += "." + frac;
  }
  return text;
}

// The table has to be sorted and its ranges must not overlap. The search finds the first range
// ending at or after c, which holds c only if it also starts by then: with 5-9 and 20-30, 12 lands
// on 20-30 and is refused.
bool Within(const char_tables::Range* table, std::size_t size, UChar32 c) {
  const char_tables::Range* end = table + size;
  const char_tables::Range* r =
      std::lower_bound(table, end, static_cast<uint32_t>(c),
                       [](const char_tables::Range& range, uint32_t v) { return range.last < v; });
  return r != end && r->first <= static_cast<uint32_t>(c);
}

// The space is let through before the table is asked, so Printable keeps words apart.
bool IsPrintable(UChar32 c) {
  return c == ' ' || !Within(char_tables::kNotShown, char_tables::kNotShownSize, c);
}

bool IsWhiteSpace(UChar32 c) {
  return Within(char_tables::kWhiteSpace, char_tables::kWhiteSpaceSize, c);
}

// ICU's U8_NEXT narrows an int inside; its result is checked here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
template <typename Each>
void ForEachChar(std::string_view text, Each each) {
  // The macro works with 32-bit positions, which limits the text to what an int32_t can count.
  int32_t at = 0, size = int32_t(text.size());
  while (at < size) {
    int32_t start = at;
    UChar32 c;
    U8_NEXT(text.data(), at, size, c);
    // U8_NEXT gives a negative value for ill-formed bytes but still moves on, so the loop ends and
    // the callback sees U+FFFD in their place.
    if (c < 0) c = 0xFFFD;
    (void)start;
    each(c);
  }
}
#pragma GCC diagnostic pop

// UTF-8 into a legacy charset, a character it lacks as &#N; (as ICU's XML escape writes it).
std::string Encode(std::string_view utf8, const char_tables::Encoded* table, std::size_t size) {
  std::string out;
  out.reserve(utf8.size());
  const char_tables::Encoded* end = table + size;
  // The table is sorted by code point, so a first entry at or above 0x80 means it has nothing to
  // say about ASCII, and such characters can skip the search. The size is tested first so that an
  // empty table is not read.
  const bool ascii_kept = size == 0 || table[0].code_point >= 0x80;
  ForEachChar(utf8, [&](UChar32 c) {
    const auto code = static_cast<uint32_t>(c);
    if (code < 0x80 && ascii_kept) {
      out += static_cast<char>(code);
      return;
    }
    // A character found here is written as the table's bytes. An ASCII one not found stays as it
    // is, and any other becomes a decimal reference: U+1F600 would give &#128512;.
    const char_tables::Encoded* e = std::lower_bound(
        table, end, code,
        [](const char_tables::Encoded& x, uint32_t v) { return x.code_point < v; });
    if (e != end && e->code_point == code)
      out.append(reinterpret_cast<const char*>(e->bytes), e->size);
    else if (code < 0x80)
      out += static_cast<char>(code);
    else
      out += "&#" + std::to_string(code) + ";";
  });
  return out;
}

}  // namespace

// Every figure is pasted in unescaped, so PageFigures must hold finished HTML text, as FiguresOf
// makes it. The result is still UTF-8, and QuotePage converts it.
std::string QuotePageText(const PageFigures& q, int news_rounds) {
  // Tests whether the change starts with "-". FiguresOf writes no change as "+0", so an unchanged
  // price takes the colour of a rise.
  std::string color = q.change.rfind("-", 0) == 0 ? "#ff0020" : "#009900";
  std::string code = std::to_string(q.code);
  const std::string right = Utf8Of(jp::kRightBracket);
  // The market and the figures are written between the scraper's own markers, so that the page
  // and the scraper cannot part.
  return Head(q.name + Utf8Of(jp::kLeftBracket) + code + right) + Navigation() +
         "<table width=\"100%\" border=0 cellspacing=0 cellpadding=3>\n"
         "<tr><td align=right>&nbsp;<b>" +
         q.name + "</b></td>\n<td class=yjS><b>" + Utf8Of(cp932::kMarketStart) + q.market +
         Utf8Of(cp932::kMarketEnd) + ">" + code + "</b><b>" + right +
         "</b></td></tr>\n</table>\n"
         "<table width=\"100%\" border=1 cellspacing=0 cellpadding=2>\n"
         "<tr align=right><td class=stoksPrice nowrap>" +
         Utf8Of(cp932::kPriceCell) + q.time + " <b>" + q.price + "</b></td>\n<td nowrap>" +
         Utf8Of(cp932::kChangeCell) + "><font color=" + color + ">" + q.change + " (" + q.percent +
         "%)</font></td>\n<td nowrap>" + Utf8Of(cp932::kVolumeCell) + q.volume +
         "</td>\n<td nowrap>" + Utf8Of(cp932::kPrevCloseCell) + q.prev_close +
         "</td></tr>\n<tr align=right><td nowrap>" + Utf8Of(cp932::kOpenCell) + q.open +
         "</td>\n<td nowrap>" + Utf8Of(cp932::kHighCell) + q.high + "</td>\n<td nowrap>" +
         Utf8Of(cp932::kLowCell) + q.low + "</td>\n<td nowrap>" + Utf8Of(cp932::kTradingUnitCell) +
         q.unit + Utf8Of(cp932::kShares) + "</td></tr>\n</table>\n" + News(q.code, news_rounds) +
         Footer();
}

// Expects the code as HTML already; NotFoundPage strips and escapes what the client sent before it
// calls this.
std::string NotFoundPageText(std::string_view code_html) {
  return Head(Utf8Of(jp::kSearchResults)) + Navigation() + "<p class=yjM>" +
         Fill(jp::kCodeAsked, {code_html}) + Utf8Of(cp932::kNotFound) + "</p>\n<p class=yjS>" +
         Utf8Of(jp::kCheckTheCode) + "</p>\n" + Footer();
}

// The order of the tests matters. A page before the open shows today's date whatever the quote's
// time, and an older quote shows its own date even if it is a daily bar, so 15:30 appears only
// when the bar is not from an earlier day.
std::string TimeText(const Quote& q, Day today) {
  JstFields t = JstOfDay(today);
  if (q.before_open) return std::to_string(t.month) + "/" + std::to_string(t.day);
  JstFields local = Jst(q.time);
  if (JstDay(q.time) < today)
    return std::to_string(local.month) + Utf8Of(cp932::kMonthMark) + std::to_string(local.day) +
           Utf8Of(cp932::kDayMark);
  if (q.daily) return "15:30";  // the regular session's close since November 2024
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", local.hour, local.minute);
  return text;
}

PageFigures FiguresOf(const Quote& q, Day today) {
  bool index = IndexName(q.code).has_value();
  // The source's precision is held to 0-4 places, whatever it claims.
  int cap = std::max(0, std::min(4, q.max_decimals));
  // One number of decimals serves all the prices on the page: the most that any of them needs, and
  // at least 2 for an index. A price of 1234.50 with a previous close of 1230 needs 1, giving
  // 1,234.5 and 1,230.0.
  int decimals = index ? 2 : 0;
  for (const std::optional<Decimal>& v :
       {std::optional<Decimal>(q.price), std::optional<Decimal>(q.previous_close), q.open, q.high,
        q.low})
    if (v) decimals = std::max(decimals, v->Quantize(cap).Places());
  Int128 price = q.price.At(decimals);
  Int128 previous = q.previous_close.At(decimals);
  Int128 change = price - previous;
  // The percent with two decimals, rounded half to even.
  Int128 percent = 0;
  // A previous close of 0 leaves the percent at 0 instead of dividing by it.
  if (previous != 0) {
    // Times 10000 because the result counts hundredths of a percent. For 1234.5 after 1230.0 the
    // units are 45 and 12300: 450000 / 12300 is 36, rest 7200.
    Int128 num = change * 10000, den = previous;
    bool negative = (num < 0) != (den < 0);
    // Rounding works on magnitudes, as integer division cuts towards zero; the sign is put back at
    // the end.
    Int128 a = num < 0 ? -num : num, b = den < 0 ? -den : den;
    Int128 quotient = a / b, rest = a % b;
    // Twice the rest is compared with the divisor, which avoids fractions: 14400 is more than
    // 12300, so 36 becomes 37 and the page shows +0.37. An exact half goes up only from an odd
    // quotient.
    if (rest * 2 > b || (rest * 2 == b && quotient % 2 != 0)) ++quotient;
    percent = negative ? -quotient : quotient;
  }
  // The sign comes from the change and serves the percent too, so a fall too small for two
  // decimals shows as -0.00.
  std::string sign = change < 0 ? "-" : "+";
  auto field = [&](const std::optional<Decimal>& v) {
    return v ? Money(v->At(decimals), decimals) : std::string("---");
  };
  PageFigures f;
  f.code = q.code;
  std::string name = Printable(q.name.value_or(""));
  size_t b = name.find_first_not_of(" \t\r\n\f\v"), e = name.find_last_not_of(" \t\r\n\f\v");
  name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
  // A name that is missing, blank or made only of unprintable characters falls back to the index's
  // name, then to the code's digits.
  if (name.empty()) name = IndexName(q.code).value_or(std::to_string(q.code));
  std::string market = Printable(q.market.value_or(""));
  b = market.find_first_not_of(" \t\r\n\f\v");
  e = market.find_last_not_of(" \t\r\n\f\v");
  market = b == std::string::npos ? "" : market.substr(b, e - b + 1);
  if (market.empty())
    market = Utf8Of(q.code != kNikkei225 ? jp::kTokyoExchange : jp::kOsakaExchange);
  // Escaping comes after trimming and the fallbacks, so whichever text was chosen is ready to be
  // pasted into the page.
  f.name = HtmlEscape(name);
  f.market = HtmlEscape(market);
  f.price = (price < 0 ? "-" : "") + Money(price, decimals);
  f.change = sign + Money(change, decimals);
  f.percent = sign + Money(percent, 2);
  f.prev_close = (previous < 0 ? "-" : "") + Money(previous, decimals);
  f.open = field(q.open);
  f.high = field(q.high);
  f.low = field(q.low);
  if (q.volume) {
    // Volume is shown in whole units, any fraction cut off, and takes no part in choosing the
    // decimals above.
    long long v = q.volume->Truncated();
    f.volume = (v < 0 ? "-" : "") + Grouped((UInt128)(v < 0 ? -v : v));
  } else {
    f.volume = "---";
  }
  f.time = TimeText(q, today);
  f.unit = index ? "---" : "100";
  return f;
}

std::string QuotePage(const Quote& q, Day today) {
  return ToEucJp(QuotePageText(FiguresOf(q, today)));
}

std::string NotFoundPage(std::string_view code_text) {
  // The order counts: escaping has to come before the conversion, since ToEucJp writes &#N; for
  // characters the charset lacks and a later escape would spoil the ampersands.
  return ToEucJp(NotFoundPageText(HtmlEscape(Printable(code_text))));
}

std::string ToEucJp(std::string_view utf8) {
  return Encode(utf8, char_tables::kEucJp, char_tables::kEucJpSize);
}

std::string ToCp932Page(std::string_view utf8) {
  return Encode(utf8, char_tables::kCp932, char_tables::kCp932Size);
}

std::string Printable(std::string_view text) {
  std::string out;
  ForEachChar(text, [&](UChar32 c) {
    if (IsPrintable(c)) AppendUtf8(out, static_cast<uint32_t>(c));
  });
  return out;
}

// Works as Printable does, but leaves one mark for each character taken out, so a reader can see
// that something was there.
std::string Marked(std::string_view text, std::string_view mark) {
  std::string out;
  ForEachChar(text, [&](UChar32 c) {
    if (IsPrintable(c))
      AppendUtf8(out, static_cast<uint32_t>(c));
    else
      out += mark;
  });
  return out;
}

// Going byte by byte suits UTF-8, where the bytes of a longer character are all 0x80 or above and
// cannot match a case. Use it once per text: a second pass would turn &amp; into &amp;amp;.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string MessageLine(std::string_view text) {
  // Python's split() on whitespace, then printable, then split again.
  auto words = [](std::string_view t) {
    std::string out;
    std::string word;
    ForEachChar(t, [&](UChar32 c) {
      // Python's split() also breaks at these four control characters, so they are tested beside
      // the table.
      if (IsWhiteSpace(c) || (c >= 0x1c && c <= 0x1f)) {
        if (!word.empty()) {
          if (!out.empty()) out += ' ';
          out += word;
          word.clear();
        }
      } else {
        AppendUtf8(word, static_cast<uint32_t>(c));
      }
    });
    if (!word.empty()) {
      if (!out.empty()) out += ' ';
      out += word;
    }
    return out;
  };
  // The first split turns separators into spaces before Printable could drop them and join two
  // words. The second closes the double space left where a whole word was unprintable.
  std::string line = words(Printable(words(text)));
  constexpr size_t kLimit = 400;
  if (line.size() > kLimit) {
    // The limit counts bytes, with 3 kept for the dots. A cut inside a character moves back to its
    // first byte: if a three-byte one starts at 396, byte 397 is a continuation, so the cut falls
    // at 396 and the line has 399 bytes.
    size_t cut = kLimit - 3;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = line.substr(0, cut) + "...";
  }
  return line;
}

// Works on bytes, not characters, so ill-formed UTF-8 passes through too: the bytes C3 A9 come out
// as \xc3\xa9.
std::string Escaped(std::string_view bytes) {
  std::string out;
  char buffer[8];
  for (unsigned char c : bytes) {
    // The backslash is doubled so that one in the input cannot be mistaken for the start of an
    // escape written here.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace svc
