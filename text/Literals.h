// SPDX-License-Identifier: MIT
#pragma once

// Every Japanese text of kabutray and kabuquote, as the code page 932 bytes it carries at run
// time (the quote service's own are in text/ServiceLiterals.h). Written as byte escapes so that
// no compiler setting can change them; the UTF-8 beside each one is what a test converts through
// ICU and compares with the bytes.

#include <string_view>

namespace cp932 {

struct Literal {
  std::string_view name;
  std::string_view utf8;
  std::string_view bytes;
};

// clang-format off
// Field names, in slot order.
inline constexpr std::string_view kDateName = "\x93\xfa\x95t";  // 日付
inline constexpr std::string_view kOpenName = "\x8en\x92l";  // 始値
inline constexpr std::string_view kHighName = "\x8d\x82\x92l";  // 高値
inline constexpr std::string_view kLowName = "\x88\xc0\x92l";  // 安値
inline constexpr std::string_view kCloseName = "\x8fI\x92l";  // 終値
inline constexpr std::string_view kVolumeName = "\x8fo\x97\x88\x8d\x82";  // 出来高
inline constexpr std::string_view kPriceName = "\x8e\xe6\x88\xf8\x92l";  // 取引値
inline constexpr std::string_view kChangeName = "\x91O\x93\xfa\x94\xe4";  // 前日比
inline constexpr std::string_view kPrevCloseName = "\x91O\x93\xfa\x8fI\x92l";  // 前日終値
inline constexpr std::string_view kUpdateTimeName = "\x8dX\x90V\x8e\x9e\x8d\x8f";  // 更新時刻
inline constexpr std::string_view kIssueName = "\x96\xc1\x95\xbf";  // 銘柄
inline constexpr std::string_view kMarketName = "\x8es\x8f\xea";  // 市場
inline constexpr std::string_view kTradingUnitName = "\x92P\x8c\xb3\x8a\x94\x90\x94";  // 単元株数

// Scraper markers and the service's not-found text.
inline constexpr std::string_view kNotFound = "\x88\xea\x92v\x82\xb7\x82\xe9\x96\xc1\x95\xbf\x82\xcd\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc" "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";  // 一致する銘柄は見つかりませんでした。
inline constexpr std::string_view kPriceHead = "\x8e\xe6\x88\xf8\x92l";  // 取引値
inline constexpr std::string_view kPriceCell = "\x8e\xe6\x88\xf8\x92l<br>";  // 取引値<br>
inline constexpr std::string_view kOpenCell = "\x8en\x92l<br>";  // 始値<br>
inline constexpr std::string_view kHighCell = "\x8d\x82\x92l<br>";  // 高値<br>
inline constexpr std::string_view kLowCell = "\x88\xc0\x92l<br>";  // 安値<br>
inline constexpr std::string_view kVolumeCell = "\x8fo\x97\x88\x8d\x82<br>";  // 出来高<br>
inline constexpr std::string_view kChangeCell = "\x91O\x93\xfa\x94\xe4<br";  // 前日比<br
inline constexpr std::string_view kPrevCloseCell = "\x91O\x93\xfa\x8fI\x92l<br>";  // 前日終値<br>
inline constexpr std::string_view kMarketStart = "\x81y</b>";  // 【</b>
inline constexpr std::string_view kMarketEnd = "\x81" "F<b";  // ：<b
inline constexpr std::string_view kTradingUnitCell = "\x92P\x8c\xb3\x8a\x94\x90\x94<br>";  // 単元株数<br>
inline constexpr std::string_view kShares = "\x8a\x94";  // 株

// Ticker line arrows.
inline constexpr std::string_view kUpArrow = "\x81\xaa";  // ↑
inline constexpr std::string_view kDownArrow = "\x81\xab";  // ↓

// Menu, code entry and conversion error.
inline constexpr std::string_view kCodeItemCaption = "\x96\xc1\x95\xbf\x8ew\x92\xe8";  // 銘柄指定
inline constexpr std::string_view kExitItemCaption = "\x8fI\x97\xb9";  // 終了
inline constexpr std::string_view kCodeDialogCaption = "\x96\xc1\x95\xbf";  // 銘柄
inline constexpr std::string_view kCodeDialogPrompt = "\x83R\x81[" "\x83h\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";  // コードを入力してください
inline constexpr std::string_view kCancelCaption = "\xb7\xac\xdd\xbe\xd9";  // ｷｬﾝｾﾙ
inline constexpr std::string_view kNotANumber = "'%s' \x82\xcd\x90\x94\x92l\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // '%s' は数値ではありません

// The code entry refuses a code that is no number; %s is the code as typed.
inline constexpr std::string_view kCodeRefused = "'%s' \x82\xcd\x90\x94\x92l\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "B\x96\xc1\x95\xbf\x83R\x81[\x83h\x82\xf0 7203 \x82\xcc\x82\xe6\x82\xa4\x82\xc9\x90\x94\x8e\x9a\x82\xc5\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";  // '%s' は数値ではありません。銘柄コードを 7203 のように数字で入力してください。

// The quote service's socket is missing; %s is the command that makes it.
inline constexpr std::string_view kNoQuoteSocket = "\x91\x8a\x8f\xea\x83T\x81[\x83r\x83X\x82\xcc\x83\x5c\x83P\x83" "b\x83g\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "B%s \x82\xf0\x8e\xc0\x8ds\x82\xb7\x82\xe9\x82\xa9\x81" "A\x83\x8d\x83O\x83" "C\x83\x93\x82\xb5\x92\xbc\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";  // 相場サービスのソケットがありません。%s を実行するか、ログインし直してください。

// The tip while the code in force has no quote to show: one is awaited, or none can be had;
// %s is the code.
inline constexpr std::string_view kWaitingForQuote = "%s \x82\xcc\x91\x8a\x8f\xea\x82\xf0\x91\xd2\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7";  // %s の相場を待っています
inline constexpr std::string_view kNoQuoteNow = "%s \x82\xcc\x91\x8a\x8f\xea\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // %s の相場を取得できません

// The not-found text with the code it was asked for; %s is the code.
inline constexpr std::string_view kNotFoundFor = "%s \x82\xc9\x88\xea\x92v\x82\xb7\x82\xe9\x96\xc1\x95\xbf\x82\xcd\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";  // %s に一致する銘柄は見つかりませんでした。

// The service's socket takes no answer, or none comes: the service fails, or has stopped.
inline constexpr std::string_view kQuoteServiceSilent = "\x91\x8a\x8f\xea\x83T\x81[\x83r\x83X kabu-quote-service \x82\xaa\x93\x9a\x82\xa6\x82\xdc\x82\xb9\x82\xf1\x81" "B\x8bN\x93\xae\x82\xc5\x82\xab\x82\xb8\x82\xc9\x8d\xc4\x8bN\x93\xae\x82\xf0\x8cJ\x82\xe8\x95\xd4\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "Bsystemctl --user status kabu-quote-service \x82\xc6 journalctl --user -u kabu-quote-service \x82\xc5\x8am\x82\xa9\x82\xdf\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";  // 相場サービス kabu-quote-service が答えません。起動できずに再起動を繰り返していることがあります。systemctl --user status kabu-quote-service と journalctl --user -u kabu-quote-service で確かめてください。

// The service's socket is missing and so is its unit: the package is gone.
inline constexpr std::string_view kQuoteServiceRemoved = "\x91\x8a\x8f\xea\x83T\x81[\x83r\x83X kabu-quote-service \x82\xaa\x93\xfc\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1 (\x83p\x83" "b\x83P\x81[\x83W\x82\xaa\x8d\xed\x8f\x9c\x82\xb3\x82\xea\x82\xbd\x82\xe6\x82\xa4\x82\xc5\x82\xb7)\x81" "B\x91\x8a\x8f\xea\x82\xf0\x8c\xa9\x82\xe9\x82\xc9\x82\xcd\x81" "A\x83p\x83" "b\x83P\x81[\x83W\x82\xf0\x93\xfc\x82\xea\x92\xbc\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";  // 相場サービス kabu-quote-service が入っていません (パッケージが削除されたようです)。相場を見るには、パッケージを入れ直してください。

// A quote of an earlier day shows its date in the time place: 12月30日.
inline constexpr std::string_view kMonthMark = "\x8c\x8e";  // 月

// The day's mark of that date.
inline constexpr std::string_view kDayMark = "\x93\xfa";  // 日
// clang-format on

inline constexpr Literal kAll[] = {
    {"kDateName", "日付", kDateName},
    {"kOpenName", "始値", kOpenName},
    {"kHighName", "高値", kHighName},
    {"kLowName", "安値", kLowName},
    {"kCloseName", "終値", kCloseName},
    {"kVolumeName", "出来高", kVolumeName},
    {"kPriceName", "取引値", kPriceName},
    {"kChangeName", "前日比", kChangeName},
    {"kPrevCloseName", "前日終値", kPrevCloseName},
    {"kUpdateTimeName", "更新時刻", kUpdateTimeName},
    {"kIssueName", "銘柄", kIssueName},
    {"kMarketName", "市場", kMarketName},
    {"kTradingUnitName", "単元株数", kTradingUnitName},
    {"kNotFound", "一致する銘柄は見つかりませんでした。", kNotFound},
    {"kPriceHead", "取引値", kPriceHead},
    {"kPriceCell", "取引値<br>", kPriceCell},
    {"kOpenCell", "始値<br>", kOpenCell},
    {"kHighCell", "高値<br>", kHighCell},
    {"kLowCell", "安値<br>", kLowCell},
    {"kVolumeCell", "出来高<br>", kVolumeCell},
    {"kChangeCell", "前日比<br", kChangeCell},
    {"kPrevCloseCell", "前日終値<br>", kPrevCloseCell},
    {"kMarketStart", "【</b>", kMarketStart},
    {"kMarketEnd", "：<b", kMarketEnd},
    {"kTradingUnitCell", "単元株数<br>", kTradingUnitCell},
    {"kShares", "株", kShares},
    {"kUpArrow", "↑", kUpArrow},
    {"kDownArrow", "↓", kDownArrow},
    {"kCodeItemCaption", "銘柄指定", kCodeItemCaption},
    {"kExitItemCaption", "終了", kExitItemCaption},
    {"kCodeDialogCaption", "銘柄", kCodeDialogCaption},
    {"kCodeDialogPrompt", "コードを入力してください", kCodeDialogPrompt},
    {"kCancelCaption", "ｷｬﾝｾﾙ", kCancelCaption},
    {"kNotANumber", "'%s' は数値ではありません", kNotANumber},
    {"kCodeRefused",
     "'%s' は数値ではありません。銘柄コードを 7203 のように数字で入力してください。", kCodeRefused},
    {"kNoQuoteSocket",
     "相場サービスのソケットがありません。%s を実行するか、ログインし直してください。",
     kNoQuoteSocket},
    {"kWaitingForQuote", "%s の相場を待っています", kWaitingForQuote},
    {"kNoQuoteNow", "%s の相場を取得できません", kNoQuoteNow},
    {"kNotFoundFor", "%s に一致する銘柄は見つかりませんでした。", kNotFoundFor},
    {"kQuoteServiceSilent",
     "相場サービス kabu-quote-service "
     "が答えません。起動できずに再起動を繰り返していることがあります。systemctl --user status "
     "kabu-quote-service と journalctl --user -u kabu-quote-service で確かめてください。",
     kQuoteServiceSilent},
    {"kQuoteServiceRemoved",
     "相場サービス kabu-quote-service が入っていません "
     "(パッケージが削除されたようです)。相場を見るには、パッケージを入れ直してください。",
     kQuoteServiceRemoved},
    {"kMonthMark", "月", kMonthMark},
    {"kDayMark", "日", kDayMark},
};

}  // namespace cp932
