// SPDX-License-Identifier: MIT
#pragma once

// Every Japanese text of kabu-quote-service, as text/Literals.h holds the tray's and kabuquote's:
// the code page 932 bytes as escapes, the UTF-8 beside each one, which a test converts through ICU
// and compares with the bytes. The service speaks UTF-8 and converts each where it uses it
// (service/Words.h); its page writes the scraper's own markers, which stay in text/Literals.h. A
// %s is a placeholder that the service fills in.

#include "text/Literals.h"

namespace cp932::service {

// clang-format off
// What a client is told beside or instead of a quote (the Japanese half of each line): when the
// next request goes out, and why there is none to give.
inline constexpr std::string_view kNextTryAtOpen = "\x8e\x9f\x82\xcd\x8es\x8f\xea\x82\xaa\x8aJ\x82\xa2\x82\xc4\x82\xa9\x82\xe7";  // 次は市場が開いてから
inline constexpr std::string_view kNextTryAtOnce = "\x8e\x9f\x82\xcd\x82\xb7\x82\xae";  // 次はすぐ

// %s is the time, with the date before it when that is another day.
inline constexpr std::string_view kNextTryAt = "\x8e\x9f\x82\xcd %s";  // 次は %s

// %s is a 429's Retry-After in seconds.
inline constexpr std::string_view kRetryAfter = "\x81" "ARetry-After %s \x95" "b";  // 、Retry-After %s 秒

// %s are the source and the Retry-After above, or nothing.
inline constexpr std::string_view kTooManyRequests = "%s \x82\xaa\x97v\x8b\x81\x82\xcc\x91\xbd\x82\xb7\x82\xac\x82\xf0\x8d\x90\x82\xb0\x82\xdc\x82\xb5\x82\xbd (HTTP 429%s)";  // %s が要求の多すぎを告げました (HTTP 429%s)

// The same with the service's own budget a minute.
inline constexpr std::string_view kTooManyRequestsOfBudget = "%s \x82\xaa\x97v\x8b\x81\x82\xcc\x91\xbd\x82\xb7\x82\xac\x82\xf0\x8d\x90\x82\xb0\x82\xdc\x82\xb5\x82\xbd (HTTP 429%s; \x82\xb1\x82\xcc\x91\x8a\x8f\xea\x83T\x81[\x83r\x83X\x82\xcd 1 \x95\xaa\x82\xc9 %s \x89\xf1\x82\xdc\x82\xc5\x90q\x82\xcb\x82\xdc\x82\xb7)";  // %s が要求の多すぎを告げました (HTTP 429%s; この相場サービスは 1 分に %s 回まで尋ねます)

// %s are the source and the short cause.
inline constexpr std::string_view kCannotReach = "%s \x82\xc9\x90\xda\x91\xb1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1 (%s)";  // %s に接続できません (%s)
// The source comes first and the reason second. Both placeholders are plain %s, so arguments
// passed the wrong way round still fill in and only the sentence turns out wrong.
inline constexpr std::string_view kQuoteRefused = "%s \x82\xcc\x91\x8a\x8f\xea\x82\xf0\x91\xde\x82\xaf\x82\xdc\x82\xb5\x82\xbd (%s)";  // %s の相場を退けました (%s)
inline constexpr std::string_view kAnswerUnreadable = "%s \x82\xcc\x93\x9a\x82\xa6\x82\xf0\x93\xc7\x82\xdf\x82\xdc\x82\xb9\x82\xf1 (%s)";  // %s の答えを読めません (%s)

// %s are the code and the source.
inline constexpr std::string_view kAskingFirst = "%s \x82\xcc\x8d\xc5\x8f\x89\x82\xcc\x91\x8a\x8f\xea\x82\xf0 %s \x82\xc9\x90q\x82\xcb\x82\xc4\x82\xa2\x82\xdc\x82\xb7";  // %s の最初の相場を %s に尋ねています

// Beside every quote of the sample.
inline constexpr std::string_view kSampleNotice = "\x8c\xa9\x96{\x82\xcc\x8d\xec\x82\xe8\x95\xa8\x82\xcc\x91\x8a\x8f\xea\x82\xc5\x82\xb7";  // 見本の作り物の相場です

// Japanese punctuation that the service's texts are joined and broken at.
inline constexpr std::string_view kFullStop = "\x81" "B";  // 。
// The literal is split because a hex escape takes every hex digit that follows it: written as one
// piece, \x81A would be a single escape too large for a char. The split gives the two bytes 0x81
// 0x41. The same split appears wherever the next character is 0-9, a-f or A-F.
inline constexpr std::string_view kComma = "\x81" "A";  // 、

// The indices' names and the markets the page names when a source gives none.
inline constexpr std::string_view kNikkei225Name = "\x93\xfa\x8co\x95\xbd\x8b\xcf\x8a\x94\x89\xbf";  // 日経平均株価
// Five full-width letters, ten bytes. The second bytes happen to look like small ASCII letters, so
// a byte search for the ASCII word TOPIX finds nothing here. None of s, n, o, h and w is a hex
// digit, so no split is needed.
inline constexpr std::string_view kTopixName = "\x82s\x82n\x82o\x82h\x82w";  // ＴＯＰＩＸ
inline constexpr std::string_view kOsakaExchange = "\x91\xe5\x8f\xd8";  // 大証
// The same four bytes also begin kTokyoFirstSection and kNewsTokyoClose, but those are literals of
// their own: a new wording here does not reach them.
inline constexpr std::string_view kTokyoExchange = "\x93\x8c\x8f\xd8";  // 東証

// The legacy page around its figures (whose cells are the scraper's markers, text/Literals.h).
inline constexpr std::string_view kTitleSuffix = " - Yahoo!\x83t\x83@\x83" "C\x83i\x83\x93\x83X";  // " - Yahoo!ファイナンス"
// These are the two bytes that kMarketStart in text/Literals.h begins with; there </b> follows
// directly. The marker matches in a page only where this bracket is written with that tag right
// behind it.
inline constexpr std::string_view kLeftBracket = "\x81y";  // 【
inline constexpr std::string_view kRightBracket = "\x81z";  // 】
// The same word ends kTitleSuffix. It is held twice, so a change of wording has to be made in both
// places.
inline constexpr std::string_view kLogoAlt = "\x83t\x83@\x83" "C\x83i\x83\x93\x83X";  // ファイナンス
// Shows when a split is needed: g is no hex digit and can follow \x83 directly, while b is one and
// would be taken into the escape.
inline constexpr std::string_view kNavTop = "\x83g\x83" "b\x83v";  // トップ
// The first character is the whole of kShares in text/Literals.h, so a search for that marker
// alone also matches inside this word.
inline constexpr std::string_view kNavStocks = "\x8a\x94\x8e\xae";  // 株式
// The M is the second byte of a character, not a letter. Code that walks these bytes has to step
// over pairs, as IsLeadByte in text/Cp932.h describes, or it takes such a byte for ASCII.
inline constexpr std::string_view kNavFunds = "\x93\x8a\x8e\x91\x90M\x91\xf5";  // 投資信託
inline constexpr std::string_view kNavForex = "\x88\xd7\x91\xd6";  // 為替
// The part after the dot has the same bytes as the word in kOptionsHeading, which there heads the
// command line's options and here means the financial product. Change one without the other.
inline constexpr std::string_view kNavFutures = "\x90\xe6\x95\xa8\x81" "E\x83I\x83v\x83V\x83\x87\x83\x93";  // 先物・オプション
inline constexpr std::string_view kNavNews = "\x83j\x83\x85\x81[\x83X";  // ニュース
inline constexpr std::string_view kNavBoard = "\x8c" "f\x8e\xa6\x94\xc2";  // 掲示板
// Changing ASCII case byte by byte would spoil this text: lowering the L (0x4C) to 0x6C turns キ
// into ネ.
inline constexpr std::string_view kNavRanking = "\x83\x89\x83\x93\x83L\x83\x93\x83O";  // ランキング
// The second bytes include | and [, so cutting this text at an ASCII | would split its first
// character in two.
inline constexpr std::string_view kNavPortfolio = "\x83|\x81[\x83g\x83t\x83H\x83\x8a\x83I";  // ポートフォリオ
inline constexpr std::string_view kNavScreening = "\x83X\x83N\x83\x8a\x81[\x83j\x83\x93\x83O";  // スクリーニング
inline constexpr std::string_view kNavEarnings = "\x8c\x88\x8eZ";  // 決算
inline constexpr std::string_view kNavHelp = "\x83w\x83\x8b\x83v";  // ヘルプ
inline constexpr std::string_view kSearchLabel = "\x83R\x81[\x83h\x81" "E\x96\xc1\x95\xbf\x96\xbc\x82\xc5\x8c\x9f\x8d\xf5";  // コード・銘柄名で検索
// Begins with the bytes of kShares in text/Literals.h, as kNavStocks does, so a bare search for
// that marker matches here too.
inline constexpr std::string_view kSearchButton = "\x8a\x94\x89\xbf\x8c\x9f\x8d\xf5";  // 株価検索
inline constexpr std::string_view kRelatedNews = "\x8a\xd6\x98" "A\x83j\x83\x85\x81[\x83X";  // 関連ニュース
// The headlines down to kNewsBonds hold no %s: they are fixed text and do not follow the quote on
// the page. The gap in the middle of this one is a full-width space, the bytes 0x81 0x40, so
// breaking at ASCII spaces leaves the headline whole.
inline constexpr std::string_view kNewsTokyoClose = "\x93\x8c\x8f\xd8\x91\xe5\x88\xf8\x82\xaf\x81" "A\x94\xbd\x94\xad\x81@\x97" "A\x8fo\x8a\xd6\x98" "A\x8a\x94\x82\xc9\x94\x83\x82\xa2\x96\xdf\x82\xb5";  // 東証大引け、反発　輸出関連株に買い戻し
// Starts with the first four characters of kNikkei225Name but goes on with a comma, so a search
// for the full index name does not match here. Nor does kLowName of text/Literals.h: its first
// character occurs near the end, without the second one after it.
inline constexpr std::string_view kNewsNikkeiMorning = "\x93\xfa\x8co\x95\xbd\x8b\xcf\x81" "A\x91O\x88\xf8\x82\xaf\x82\xcd\x8f\xac\x95\x9d\x91\xb1\x90L\x81@\x89~\x88\xc0\x82\xf0\x8d" "D\x8a\xb4";  // 日経平均、前引けは小幅続伸　円安を好感
inline constexpr std::string_view kNewsForex = "\x8aO\x8d\x91\x88\xd7\x91\xd6\x8es\x8f\xea\x81" "A\x89~\x91\x8a\x8f\xea\x82\xcd\x88\xea\x90i\x88\xea\x91\xde";  // 外国為替市場、円相場は一進一退
// The digit is full-width, the bytes 0x82 0x52, so code that looks for ASCII digits sees no number
// in this headline.
inline constexpr std::string_view kNewsEmerging = "\x90V\x8b\xbb\x8es\x8f\xea\x82\xdc\x82\xc6\x82\xdf\x81" "A\x83}\x83U\x81[\x83Y\x8ew\x90\x94\x82\xcd\x82R\x93\xfa\x82\xd4\x82\xe8\x94\xbd\x97\x8e";  // 新興市場まとめ、マザーズ指数は３日ぶり反落
// Holds the first two characters of kPriceHead in text/Literals.h but not the third, so the
// scraper's price marker does not match here. A rewording that completed the marker would give the
// page a second place where it is found.
inline constexpr std::string_view kNewsFutures = "\x8a\x94\x89\xbf\x8ew\x90\x94\x90\xe6\x95\xa8\x81" "A\x96\xe9\x8a\xd4\x8e\xe6\x88\xf8\x82\xc5\x8f\xac\x93\xae\x82\xab";  // 株価指数先物、夜間取引で小動き
// Two characters have 0x5C, the ASCII backslash, as their second byte. It is written \x5c because
// a bare backslash in the literal would start an escape of its own.
inline constexpr std::string_view kNewsEarnings = "\x8e\xe5\x97v\x8a\xe9\x8b\xc6\x82\xcc\x8c\x88\x8eZ\x94\xad\x95\x5c\x97\x5c\x92\xe8\x88\xea\x97\x97";  // 主要企業の決算発表予定一覧
inline constexpr std::string_view kNewsNewYork = "\x82m\x82x\x8a\x94\x8e\xae\x8es\x8f\xea\x81" "A\x83_\x83" "E\x95\xbd\x8b\xcf\x82\xcd\x91\xb1\x97\x8e";  // ＮＹ株式市場、ダウ平均は続落
inline constexpr std::string_view kNewsBonds = "\x8d\xc2\x8c\x94\x8es\x8f\xea\x81" "A\x92\xb7\x8a\xfa\x8b\xe0\x97\x98\x82\xcd\x92\xe1\x89\xba";  // 債券市場、長期金利は低下
// The brackets are full-width, the same byte pairs that kInParentheses puts around its %s.
inline constexpr std::string_view kNewsCredit = "\x81i\x83\x8d\x83" "C\x83^\x81[\x81j";  // （ロイター）
// The split before 20 is needed because digits are hex digits too: \xcd20 would be read as one
// escape. The 20 minutes are part of the text and not a %s, so they stay the same whatever delay a
// source has.
inline constexpr std::string_view kFooterNote = "\x8a\x94\x89\xbf\x82\xcd" "20\x95\xaa\x88\xc8\x8f\xe3\x92x\x82\xea\x82\xc4\x95\x5c\x8e\xa6\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81" "B\x8f\xee\x95\xf1\x92\xf1\x8b\x9f\x81" "F\x93\x8c\x8b\x9e\x8f\xd8\x8c\x94\x8e\xe6\x88\xf8\x8f\x8a\x81" "A\x91\xe5\x8d\xe3\x8f\xd8\x8c\x94\x8e\xe6\x88\xf8\x8f\x8a\x82\xd9\x82\xa9\x81" "B";  // 株価は20分以上遅れて表示されています。情報提供：東京証券取引所、大阪証券取引所ほか。

// The not-found page: its title, then 「CODE」に before the scraper's not-found text.
inline constexpr std::string_view kSearchResults = "\x8c\x9f\x8d\xf5\x8c\x8b\x89\xca";  // 検索結果
// Ends in the particle that kNotFound of text/Literals.h continues from. For the code 9999 the two
// give 「9999」に一致する銘柄は見つかりませんでした。, with the marker unbroken behind the code so that a search for it
// still matches.
inline constexpr std::string_view kCodeAsked = "\x81u%s\x81v\x82\xc9";  // 「%s」に
// A whole sentence: its last two bytes are those of kFullStop, so nothing has to be added behind
// it.
inline constexpr std::string_view kCheckTheCode = "\x83R\x81[\x83h\x82\xdc\x82\xbd\x82\xcd\x96\xc1\x95\xbf\x96\xbc\x82\xf0\x8am\x94" "F\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";  // コードまたは銘柄名を確認してください。

// The sample's instruments besides the indices.
inline constexpr std::string_view kTokyoFirstSection = "\x93\x8c\x8f\xd8" "1\x95\x94";  // 東証1部
inline constexpr std::string_view kToyotaName = "\x83g\x83\x88\x83^\x8e\xa9\x93\xae\x8e\xd4";  // トヨタ自動車
// The first character's second byte is 0x5C, a backslash. Code that treats backslashes as escapes
// without stepping over double-byte pairs would damage this name and the next.
inline constexpr std::string_view kSonyName = "\x83\x5c\x83j\x81[\x83O\x83\x8b\x81[\x83v";  // ソニーグループ
inline constexpr std::string_view kSoftBankName = "\x83\x5c\x83t\x83g\x83o\x83\x93\x83N\x83O\x83\x8b\x81[\x83v";  // ソフトバンクグループ
// The three full-width letters show the split rule side by side: their second bytes are t, e and
// i, and the literal is broken before the e alone, as it is the one hex digit among them.
inline constexpr std::string_view kMufgName = "\x8eO\x95H\x82t\x82" "e\x82i\x83t\x83" "B\x83i\x83\x93\x83V\x83\x83\x83\x8b\x81" "E\x83O\x83\x8b\x81[\x83v";  // 三菱ＵＦＪフィナンシャル・グループ

// The sources' problems, told to every client (the English half follows each).
// %s is the file.
inline constexpr std::string_view kKeyFileRefused = "J-Quants \x82\xcc API \x83L\x81[\x82\xcc\x83t\x83@\x83" "C\x83\x8b %s \x82\xcd\x8eg\x82\xa6\x82\xdc\x82\xb9\x82\xf1";  // J-Quants の API キーのファイル %s は使えません

// Why, after the above.
inline constexpr std::string_view kInParentheses = "\x81i%s\x81j";  // （%s）
// A reason to be set in kInParentheses behind kKeyFileRefused, so it ends without a full stop. It
// does have one in the middle, where a text broken at kFullStop would come apart.
inline constexpr std::string_view kKeyFileReadable = "\x83O\x83\x8b\x81[\x83v\x82\xa9\x91\xbc\x82\xcc\x83\x86\x81[\x83U\x81[\x82\xaa\x93\xc7\x82\xdf\x82\xdc\x82\xb7\x81" "Bchmod 600 \x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";  // グループか他のユーザーが読めます。chmod 600 してください
// Complete without an argument. The setting's name is written into the sentence for the user to
// copy, so if the setting is renamed, this text has to change with it, in the bytes, in the UTF-8
// beside them and in kAll.
inline constexpr std::string_view kNoKeyFile = "J-Quants \x82\xcc API \x83L\x81[\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "Bapi-key-file = \x83t\x83@\x83" "C\x83\x8b \x82\xf0\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x82\xc9\x8f\x91\x82\xa2\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2 (chmod 600)\x81" "B";  // J-Quants の API キーがありません。api-key-file = ファイル を設定ファイルに書いてください (chmod 600)。
// One text for two causes, a key that is refused and a plan without the data, so a reader of this
// message cannot tell from it that the key is wrong.
inline constexpr std::string_view kKeyNotTaken = "J-Quants \x82\xaa API \x83L\x81[\x82\xf0\x8e\xf3\x82\xaf\x95t\x82\xaf\x82\xc8\x82\xa2\x82\xa9\x81" "A\x8c_\x96\xf1\x83v\x83\x89\x83\x93\x82\xc9\x82\xb1\x82\xcc\x83" "f\x81[\x83^\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "B";  // J-Quants が API キーを受け付けないか、契約プランにこのデータがありません。
// Both codes and the setting's name are fixed in the text. With the setting it suggests, 998405 is
// shown in place of 998407, and kStandInFor marks the name with the code 998405.
inline constexpr std::string_view kNoNikkei225 = "J-Quants \x82\xc9\x82\xcd\x93\xfa\x8co\x95\xbd\x8b\xcf\x8a\x94\x89\xbf\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "B\x91\xe3\x82\xed\x82\xe8\x82\xc9\x95\x5c\x8e\xa6\x82\xb7\x82\xe9\x83R\x81[\x83h\x82\xf0 stand-in-998407 = 998405 (TOPIX) \x82\xcc\x82\xe6\x82\xa4\x82\xc9\x90\xdd\x92\xe8\x82\xb7\x82\xe9\x82\xa9\x81" "A\x96\xc1\x95\xbf\x8ew\x92\xe8\x82\xc5\x91\xbc\x82\xcc\x83R\x81[\x83h\x82\xf0\x91I\x82\xf1\x82\xc5\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";  // J-Quants には日経平均株価がありません。代わりに表示するコードを stand-in-998407 = 998405 (TOPIX) のように設定するか、銘柄指定で他のコードを選んでください。

// After the stand-in's name; %s is its code.
inline constexpr std::string_view kStandInFor = "\x81i\x93\xfa\x8co\x95\xbd\x8b\xcf\x82\xcc\x91\xe3\x97p: %s\x81j";  // （日経平均の代用: %s）

// %s is the problem (its file and line).
inline constexpr std::string_view kConfigWrong = "\x91\x8a\x8f\xea\x83T\x81[\x83r\x83X\x82\xcc\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7: %s";  // 相場サービスの設定ファイルに誤りがあります: %s

// --help: the description, the headings, each setting's help with its default and its values, the
// sources and the file.
inline constexpr std::string_view kUsageLead = "\x8eg\x82\xa2\x95\xfb: ";  // "使い方: "
// Five lines broken by hand, each ending in its own \x0a, the last one included. A rewording has
// to be wrapped again by hand, and the \n in the row of kAll has to move with it.
inline constexpr std::string_view kHelpDescription = "\x91\x8a\x8f\xea\x82\xcc\x8e\xe6\x93\xbe\x8c\xb3\x88\xea\x82\xc2\x82\xc9\x90q\x82\xcb\x81" "A\x93\xbe\x82\xbd\x82\xe0\x82\xcc\x82\xf0 kabutray \x82\xc6 kabuquote \x82\xaa\x93\xc7\x82\xde\x8b\x8c\x8c`\x8e\xae\x82\xcc\x91\x8a\x8f\xea\x0a\x83y\x81[\x83W\x82\xc9\x82\xb5\x82\xc4\x95\xd4\x82\xb5\x82\xdc\x82\xb7\x81" "B\x83N\x83\x89\x83" "C\x83" "A\x83\x93\x83g\x82\xaa\x82\xa2\x82\xad\x82\xc2\x90q\x82\xcb\x82\xc4\x82\xe0\x81" "A\x8f\xe3\x97\xac\x82\xd6\x82\xcc\x83\x8a\x83N\x83G\x83X\x83g\x82\xcd\x83R\x81[\x83h\x0a\x82\xc6\x8dX\x90V\x8a\xd4\x8au\x82\xb2\x82\xc6\x82\xc9\x88\xea\x82\xc2\x82\xc5\x82\xb7\x81" "B--port \x82\xe0 --socket \x82\xe0\x82\xc8\x82\xaf\x82\xea\x82\xce\x0a$XDG_RUNTIME_DIR/kabutray/quote.sock \x82\xa9\x81" "Asystemd \x82\xaa\x93n\x82\xb7\x83\x5c\x83P\x83" "b\x83g\x82\xc5\x91\xd2\x82\xbf\x8e\xf3\x82\xaf\x82\xdc\x82\xb7\x81" "B\x0a\x95W\x8f\x80\x8fo\x97\xcd\x82\xcc\x8d\xc5\x8f\x89\x82\xcc\x8ds\x82\xc9\x8e\xa9\x95\xaa\x82\xcc\x83I\x83\x8a\x83W\x83\x93 (http://HOST:PORT \x82\xa9 unix:PATH) \x82\xf0\x8f\x91\x82\xab\x82\xdc\x82\xb7\x81" "B\x0a";  // 相場の取得元一つに尋ね、得たものを kabutray と kabuquote が読む旧形式の相場\nページにして返します。クライアントがいくつ尋ねても、上流へのリクエストはコード\nと更新間隔ごとに一つです。--port も --socket もなければ\n$XDG_RUNTIME_DIR/kabutray/quote.sock か、systemd が渡すソケットで待ち受けます。\n標準出力の最初の行に自分のオリジン (http://HOST:PORT か unix:PATH) を書きます。\n
inline constexpr std::string_view kOptionsHeading = "\x83I\x83v\x83V\x83\x87\x83\x93:";  // オプション:
// Like the other settings' helps below, it ends with neither a full stop nor a line break, so a
// default or a range can follow on the same line.
inline constexpr std::string_view kHelpHelp = "\x82\xb1\x82\xcc\x83w\x83\x8b\x83v\x82\xf0\x95\x5c\x8e\xa6\x82\xb5\x82\xc4\x8fI\x97\xb9\x82\xb7\x82\xe9";  // このヘルプを表示して終了する
inline constexpr std::string_view kTuningHeading = "\x92\xb2\x90\xae (\x8a\xf9\x92\xe8\x82\xcd\x83" "f\x83X\x83N\x83g\x83" "b\x83v\x8c\xfc\x82\xaf\x81" "B\x83" "e\x83X\x83g\x82\xcd\x92Z\x82\xad\x82\xb7\x82\xe9):";  // 調整 (既定はデスクトップ向け。テストは短くする):
// For a default of 30 this gives 既定 30; kDefaultColon gives 既定: 30 with an ASCII colon and space.
// The two differ in nothing else.
inline constexpr std::string_view kDefaultIs = "\x8a\xf9\x92\xe8 %s";  // 既定 %s
inline constexpr std::string_view kDefaultColon = "\x8a\xf9\x92\xe8: %s";  // 既定: %s
inline constexpr std::string_view kNoDefault = "\x8a\xf9\x92\xe8\x82\xc8\x82\xb5";  // 既定なし
// There is a single %s for the defaults of all sources, so they have to be joined into one text
// before it is filled in.
inline constexpr std::string_view kPerSourceDefault = "\x8a\xf9\x92\xe8\x82\xcd\x8e\xe6\x93\xbe\x8c\xb3\x82\xb2\x82\xc6: %s";  // 既定は取得元ごと: %s
// Names environment variables instead of a value, so there is nothing to fill in.
inline constexpr std::string_view kProxyDefault = "\x8a\xf9\x92\xe8: http_proxy\x81" "Ahttps_proxy\x81" "Ano_proxy";  // 既定: http_proxy、https_proxy、no_proxy
// The lower bound comes first: 1 and 60 give 1 から 60. Swapped arguments would still fill in and
// read as a range running backwards.
inline constexpr std::string_view kRange = "%s \x82\xa9\x82\xe7 %s";  // %s から %s
// For a setting with an upper bound alone: 100 gives 最大 100.
inline constexpr std::string_view kAtMost = "\x8d\xc5\x91\xe5 %s";  // 最大 %s
// The offset is what makes the time a definite moment: 09:00:00+09:00 and 00:00:00Z are the same
// instant, while 09:00:00 alone depends on the reader's time zone. kHelpEpilog uses the same words
// for the time field of a command's answer.
inline constexpr std::string_view kTimeWithOffset = "\x8e\x9e\x8d\xb7\x95t\x82\xab\x82\xcc ISO 8601";  // 時差付きの ISO 8601
// The four names are what the user types, hence ASCII. A source added or renamed has to be changed
// here and in the list of kHelpEpilog.
inline constexpr std::string_view kSourceHelp = "\x91\x8a\x8f\xea\x82\xcc\x8e\xe6\x93\xbe\x8c\xb3: yahoo\x81" "Ajquants\x81" "Acommand\x81" "Asample \x82\xcc\x82\xc7\x82\xea\x82\xa9";  // 相場の取得元: yahoo、jquants、command、sample のどれか
// Replaces scheme, host and port alone. As the path stays, the server named here has to answer the
// same paths as the source itself.
inline constexpr std::string_view kUpstreamHelp = "\x8e\xe6\x93\xbe\x8c\xb3\x8e\xa9\x90g\x82\xcc\x91\xe3\x82\xed\x82\xe8\x82\xc9\x82\xb1\x82\xcc scheme://host[:port] \x82\xc9\x90q\x82\xcb\x82\xe9\x81" "B\x83p\x83X\x82\xcd\x82\xbb\x82\xcc\x82\xdc\x82\xdc";  // 取得元自身の代わりにこの scheme://host[:port] に尋ねる。パスはそのまま
// A limit for one code, not for the service: at 60 seconds, ten codes can still add up to ten
// requests a minute. The total is what kRateLimitHelp describes.
inline constexpr std::string_view kRefreshHelp = "\x88\xea\x82\xc2\x82\xcc\x83R\x81[\x83h\x82\xc9\x82\xc2\x82\xa2\x82\xc4\x81" "A\x8f\xe3\x97\xac\x82\xd6\x82\xcc\x83\x8a\x83N\x83G\x83X\x83g\x82\xcc\x8d\xc5\x8f\xac\x82\xcc\x8a\xd4\x8au";  // 一つのコードについて、上流へのリクエストの最小の間隔
// Counts all codes together. With 5 a minute and ten codes in use, a code's turn comes about every
// two minutes on average, even if the refresh interval is shorter.
inline constexpr std::string_view kRateLimitHelp = "\x91S\x83R\x81[\x83h\x8d\x87\x82\xed\x82\xb9\x82\xc4 1 \x95\xaa\x82\xa0\x82\xbd\x82\xe8\x82\xcc\x8f\xe3\x97\xac\x82\xd6\x82\xcc\x83\x8a\x83N\x83G\x83X\x83g\x90\x94";  // 全コード合わせて 1 分あたりの上流へのリクエスト数
// A bound on the number of codes, whereas kDropAfterHelp describes one on the time a code is kept.
inline constexpr std::string_view kMaxCodesHelp = "\x83L\x83\x83\x83" "b\x83V\x83\x85\x82\xaa\x8e\x9d\x82\xc2\x83R\x81[\x83h\x82\xcc\x90\x94";  // キャッシュが持つコードの数
// Explains two values in one text, each led by the word to type. A third value would need its own
// part here.
inline constexpr std::string_view kMarketHoursHelp = "tokyo: \x93\x8c\x8b\x9e\x8es\x8f\xea\x82\xc9\x90V\x82\xb5\x82\xa2\x93\x9a\x82\xa6\x82\xaa\x82\xa0\x82\xe8\x82\xa4\x82\xe9\x8a\xd4\x82\xbe\x82\xaf\x8f\xe3\x97\xac\x82\xc9\x90q\x82\xcb\x82\xe9\x81" "Balways: \x83R\x81[\x83h\x82\xcc\x8e\x9e\x8a\xfa\x82\xaa\x97\x88\x82\xea\x82\xce\x82\xa2\x82\xc2\x82\xc5\x82\xe0 (\x95\xca\x82\xcc\x8es\x8f\xea\x81" "A\x96\xe9\x8a\xd4\x8e\xe6\x88\xf8)";  // tokyo: 東京市場に新しい答えがありうる間だけ上流に尋ねる。always: コードの時期が来ればいつでも (別の市場、夜間取引)
inline constexpr std::string_view kClosedOnHelp = "\x8e\xe6\x88\xf8\x8f\x8a\x82\xaa\x8bx\x82\xde\x82\xd9\x82\xa9\x82\xcc\x93\xfa\x81" "A\x83R\x83\x93\x83}\x8b\xe6\x90\xd8\x82\xe8";  // 取引所が休むほかの日、コンマ区切り
// Concerns the way from the service to its source, not the one from a client to the service. Its
// default is described by kProxyDefault.
inline constexpr std::string_view kProxyHelp = "\x8e\xe6\x93\xbe\x8c\xb3\x82\xd6\x82\xcc HTTP \x83v\x83\x8d\x83L\x83V";  // 取得元への HTTP プロキシ
// The leading name says which source the setting belongs to, as in the other helps that start so.
// The mode 600 is also written into kKeyFileReadable, kNoKeyFile and kHelpEpilog; the four have to
// agree.
inline constexpr std::string_view kApiKeyFileHelp = "jquants: API \x83L\x81[\x82\xcc\x83t\x83@\x83" "C\x83\x8b\x81" "A\x83\x82\x81[\x83h 600";  // jquants: API キーのファイル、モード 600
inline constexpr std::string_view kStandInHelp = "jquants: 998407 \x82\xf0\x90q\x82\xcb\x82\xe7\x82\xea\x82\xbd\x82\xc6\x82\xab\x82\xc9\x91\xe3\x82\xed\x82\xe8\x82\xc6\x96\xbe\x8e\xa6\x82\xb5\x82\xc4\x95\x5c\x8e\xa6\x82\xb7\x82\xe9\x83R\x81[\x83h";  // jquants: 998407 を尋ねられたときに代わりと明示して表示するコード
inline constexpr std::string_view kCommandTimeoutHelp = "command: PROGRAM \x82\xf0\x82\xb1\x82\xcc\x8e\x9e\x8a\xd4\x82\xc5\x8e~\x82\xdf\x82\xe9";  // command: PROGRAM をこの時間で止める
// Mode 0600 gives read and write to the owner alone, and Linux asks for write permission on a
// socket file before it lets a process connect. The path used without this option is named in
// kHelpDescription.
inline constexpr std::string_view kSocketHelp = "\x82\xb1\x82\xcc AF_UNIX \x83\x5c\x83P\x83" "b\x83g (\x83\x82\x81[\x83h 0600) \x82\xc5\x91\xd2\x82\xbf\x8e\xf3\x82\xaf\x82\xe9";  // この AF_UNIX ソケット (モード 0600) で待ち受ける
// With 0 the system picks the port, so the number is not known beforehand. A test can read it from
// the first line of standard output, where kHelpDescription says the origin is written.
inline constexpr std::string_view kPortHelp = "\x91\xe3\x82\xed\x82\xe8\x82\xc9\x83\x8b\x81[\x83v\x83o\x83" "b\x83N\x82\xcc TCP \x82\xc5\x91\xd2\x82\xbf\x8e\xf3\x82\xaf\x82\xe9\x81" "B\x83" "f\x83\x82\x82\xc6\x83" "e\x83X\x83g\x97p (0: \x8b\xf3\x82\xa2\x82\xc4\x82\xa2\x82\xe9\x83|\x81[\x83g)";  // 代わりにループバックの TCP で待ち受ける。デモとテスト用 (0: 空いているポート)
// The two choices are the loopback addresses of IPv4 and IPv6, which cannot be reached from
// another machine.
inline constexpr std::string_view kHostHelp = "--port \x82\xc6\x82\xc6\x82\xe0\x82\xc9: 127.0.0.1 \x82\xa9 ::1";  // --port とともに: 127.0.0.1 か ::1
inline constexpr std::string_view kConfigHelp = "\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b";  // 設定ファイル
// Asks a service that is already running. kNoOrigin and kNoRuntimeDir below are the texts for when
// the places listed here give no usable address.
inline constexpr std::string_view kStatusHelp = "\x93\xae\x82\xa2\x82\xc4\x82\xa2\x82\xe9\x83T\x81[\x83r\x83X (--socket\x81" "A--port\x81" "AKABUTRAY_QUOTE_ORIGIN \x82\xa9\x8a\xf9\x92\xe8\x82\xcc\x83\x5c\x83P\x83" "b\x83g)\x82\xc9\x81" "A\x83R\x81[\x83h\x82\xb2\x82\xc6\x82\xc9\x89\xbd\x82\xf0\x82\xb5\x82\xbd\x82\xa9\x82\xf0\x90q\x82\xcb\x82\xc4\x95\x5c\x8e\xa6\x82\xb7\x82\xe9";  // 動いているサービス (--socket、--port、KABUTRAY_QUOTE_ORIGIN か既定のソケット)に、コードごとに何をしたかを尋ねて表示する
// Speaks of standard error alone. The origin line that kHelpDescription promises goes to standard
// output, which is another stream.
inline constexpr std::string_view kQuietHelp = "\x95W\x8f\x80\x83G\x83\x89\x81[\x8fo\x97\xcd\x82\xc9\x83\x8a\x83N\x83G\x83X\x83g\x82\xcc\x83\x8d\x83O\x82\xf0\x8f\x91\x82\xa9\x82\xc8\x82\xa2";  // 標準エラー出力にリクエストのログを書かない
// Measures silence, not age: by this text a connection on which something keeps arriving is not
// closed for having been open long.
inline constexpr std::string_view kIdleTimeoutHelp = "\x82\xb1\x82\xcc\x8e\x9e\x8a\xd4\x89\xbd\x82\xe0\x97\x88\x82\xc8\x82\xa2\x90\xda\x91\xb1\x82\xf0\x95\xc2\x82\xb6\x82\xe9";  // この時間何も来ない接続を閉じる
// The date in the time place is the form that kMonthMark and kDayMark of text/Literals.h are for,
// as in 12月30日.
inline constexpr std::string_view kBeforeOpenHelp = "sample: \x8e\xe6\x88\xf8\x8e\x9e\x8a\xd4\x91O\x82\xcc\x8f\xf3\x91\xd4\x82\xc5\x8en\x82\xdf\x82\xe9 (\x8e\x9e\x8d\x8f\x82\xcc\x8f\xea\x8f\x8a\x82\xc9\x93\xfa\x95t)";  // sample: 取引時間前の状態で始める (時刻の場所に日付)
inline constexpr std::string_view kSeedHelp = "sample: \x89\xbf\x8ai\x82\xcc\x93\xae\x82\xab\x82\xcc\x97\x90\x90\x94\x82\xcc\x8e\xed";  // sample: 価格の動きの乱数の種
// Picks the day of the quotes; kPretendNowHelp describes moving the clock instead.
inline constexpr std::string_view kAsOfHelp = "sample: \x82\xbb\x82\xcc\x93\xfa\x82\xcc\x91\x8a\x8f\xea\x82\xf0\x95\xd4\x82\xb7";  // sample: その日の相場を返す
// Bounds the client's wait, not the request to the source, which has its own limit in
// kUpstreamTimeoutHelp. A client can thus be answered before there is a quote.
inline constexpr std::string_view kAnswerWithinHelp = "\x91\x8a\x8f\xea\x82\xaa\x82\xa0\x82\xc1\x82\xc4\x82\xe0\x82\xc8\x82\xad\x82\xc4\x82\xe0\x81" "A\x82\xb1\x82\xcc\x8e\x9e\x8a\xd4\x82\xcc\x82\xa4\x82\xbf\x82\xc9\x83N\x83\x89\x83" "C\x83" "A\x83\x93\x83g\x82\xc9\x93\x9a\x82\xa6\x82\xe9";  // 相場があってもなくても、この時間のうちにクライアントに答える
// With a first wait of 10 seconds the waits are 10, 20, 40 and so on, up to the limit that
// kBackoffMaxHelp describes; a limit of 60 makes the fourth wait 60 and not 80. A Retry-After from
// the source takes the place of this reckoning.
inline constexpr std::string_view kBackoffHelp = "Retry-After \x82\xcc\x82\xc8\x82\xa2\x8f\xe1\x8aQ\x82\xcc\x8c\xe3\x82\xcc\x8d\xc5\x8f\x89\x82\xcc\x91\xd2\x82\xbf\x8e\x9e\x8a\xd4\x81" "B\x94{\x81X\x82\xc9\x89\x84\x82\xd1\x82\xe9";  // Retry-After のない障害の後の最初の待ち時間。倍々に延びる
// Begins by pointing back at "that" wait, so it makes sense only when printed directly after
// kBackoffHelp.
inline constexpr std::string_view kBackoffMaxHelp = "\x82\xbb\x82\xcc\x91\xd2\x82\xbf\x8e\x9e\x8a\xd4\x82\xcc\x8d\xc5\x91\xe5";  // その待ち時間の最大
// With a refresh interval of 60 seconds, a value of 90 counts as 120, while 300 stays 300. The
// lower limit keeps a code that is asked for once per interval from being forgotten between two
// requests.
inline constexpr std::string_view kDropAfterHelp = "\x82\xb1\x82\xcc\x8e\x9e\x8a\xd4\x92N\x82\xe0\x90q\x82\xcb\x82\xc8\x82\xa9\x82\xc1\x82\xbd\x83R\x81[\x83h\x82\xf0\x96Y\x82\xea\x82\xe9\x81" "B\x8dX\x90V\x8a\xd4\x8au\x82\xcc 2 \x94{\x82\xc9\x96\x9e\x82\xbd\x82\xc8\x82\xaf\x82\xea\x82\xce\x8dX\x90V\x8a\xd4\x8au\x82\xcc 2 \x94{\x82\xc6\x82\xb7\x82\xe9";  // この時間誰も尋ねなかったコードを忘れる。更新間隔の 2 倍に満たなければ更新間隔の 2 倍とする
inline constexpr std::string_view kUpstreamTimeoutHelp = "\x8f\xe3\x97\xac\x82\xd6\x82\xcc\x83\x8a\x83N\x83G\x83X\x83g\x88\xea\x82\xc2\x82\xcc\x8e\x9e\x8a\xd4\x82\xcc\x8f\xe3\x8c\xc0";  // 上流へのリクエスト一つの時間の上限
// The clock is shifted, not stopped: started as if at 09:00, the service takes it to be 09:05 five
// minutes later.
inline constexpr std::string_view kPretendNowHelp = "\x83T\x81[\x83r\x83X\x82\xaa\x82\xb1\x82\xcc\x8e\x9e\x8d\x8f\x82\xc9\x8bN\x93\xae\x82\xb5\x82\xbd\x82\xa9\x82\xcc\x82\xe6\x82\xa4\x82\xc9\x8e\x9e\x8cv\x82\xf0\x93\xae\x82\xa9\x82\xb7 (\x83" "e\x83X\x83g\x82\xc6\x83" "f\x83\x82\x97p)";  // サービスがこの時刻に起動したかのように時計を動かす (テストとデモ用)
// Quotes group words as in a shell, so "a b" is one argument, but with no shell to run it a pipe
// sign, a * or a $NAME reaches the program as plain text. kHelpEpilog adds that the code follows
// as the last argument.
inline constexpr std::string_view kCommandHelp = "command: PROGRAM ARGS...\x81" "B\x83V\x83" "F\x83\x8b\x82\xcc\x82\xe6\x82\xa4\x82\xc9\x95\xaa\x82\xaf\x82\xe9\x82\xaa\x81" "A\x83V\x83" "F\x83\x8b\x82\xc8\x82\xb5\x82\xc5\x8e\xc0\x8ds\x82\xb7\x82\xe9";  // command: PROGRAM ARGS...。シェルのように分けるが、シェルなしで実行する
// Laid out by hand: source names stand two spaces in and their text at column 12, so following
// lines start with twelve spaces. The quotation marks are \x22, and the JSON names after them
// start with letters that are no hex digits; a name such as "change" would need a split after
// \x22. Nothing is filled in, and the text ends in its own line break.
inline constexpr std::string_view kHelpEpilog = "\x8e\xe6\x93\xbe\x8c\xb3 (\x82\xd9\x82\xa9\x82\xf0\x91I\x82\xce\x82\xc8\x82\xaf\x82\xea\x82\xce yahoo):\x0a  yahoo     Yahoo Finance \x82\xcc chart \x83G\x83\x93\x83h\x83|\x83" "C\x83\x93\x83g: \x83" "A\x83J\x83" "E\x83\x93\x83g\x95s\x97v\x81" "A\x96\xf1 20 \x95\xaa\x0a            \x92x\x82\xea\x81" "B\x94\xf1\x8c\xf6\x8e\xae\x82\xc5\x95\xb6\x8f\x91\x82\xe0\x82\xc8\x82\xad\x81" "A\x92\xf1\x8b\x9f\x8e\xd2\x82\xcd\x83" "f\x81[\x83^\x82\xf0\x8c\xc2\x90l\x82\xcc\x97\x98\x97p\x82\xc9\x8c\xc0\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81" "B\x0a            998407 \x82\xcd ^N225\x81" "A998405 \x82\xcd ^TOPX (\x8e\xc0\x8d\xdb\x82\xcc\x89\x9e\x93\x9a\x82\xc5\x8am\x82\xa9\x82\xdf\x82\xe7\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x0a            \x8bL\x8d\x86)\x81" "ANNNN \x82\xcd NNNN.T \x82\xc5\x82\xb7\x81" "B\x0a  jquants   API \x83L\x81[ (--api-key-file\x81" "A\x83\x82\x81[\x83h 600) \x82\xf0\x8eg\x82\xa4 J-Quants API v2: \x93\xfa\x91\xab\x81" "A\x0a            \x96\xb3\x97\xbf\x83v\x83\x89\x83\x93\x82\xcd 12 \x8fT\x92x\x82\xea\x81" "A\x8e\xa9\x95\xaa\x82\xbe\x82\xaf\x82\xcc\x97\x98\x97p\x82\xc9\x8c\xc0\x82\xe8\x82\xdc\x82\xb7\x81" "B\x93\xfa\x8co\x95\xbd\x8b\xcf\x8a\x94\x89\xbf\x82\xcd\x82\xc8\x82\xa2\x0a            \x82\xcc\x82\xc5\x81" "A998407 \x82\xcc\x91\xe3\x82\xed\x82\xe8\x82\xf0 --stand-in-998407 CODE \x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb7\x81" "B\x0a  command   PROGRAM ARGS... CODE \x82\xf0\x8e\xc0\x8ds\x82\xb5 (\x83V\x83" "F\x83\x8b\x82\xc8\x82\xb5\x81" "A--command-timeout)\x81" "AJSON\x0a            \x83I\x83u\x83W\x83" "F\x83N\x83g\x88\xea\x82\xc2\x82\xf0\x93\xc7\x82\xdd\x82\xdc\x82\xb7: {\x22price\x22: N, \x22previous_close\x22: N,\x0a            \x22time\x22: \x22\x8e\x9e\x8d\xb7\x95t\x82\xab\x82\xcc ISO 8601\x22\x81" "A\x8f\xc8\x97\xaa\x82\xc5\x82\xab\x82\xe9 \x22name\x22\x81" "A\x22open\x22\x81" "A\x22high\x22\x81" "A\x0a            \x22low\x22\x81" "A\x22volume\x22}\x81" "A\x82\xdc\x82\xbd\x82\xcd {\x22not_found\x22: true}\x81" "B\x0a  sample    \x83" "f\x83\x82\x82\xc6\x83" "e\x83X\x83g\x97p\x82\xcc\x8d\xec\x82\xe8\x95\xa8\x82\xcc\x89\xbf\x8ai\x81" "B--before-open\x81" "A--seed\x81" "A--as-of \x82\xcd\x0a            \x82\xb1\x82\xcc\x82\xbd\x82\xdf\x82\xcc\x82\xe0\x82\xcc\x81" "B\x0a\x0a\x90\xdd\x92\xe8\x83t\x83@\x83" "C\x83\x8b ($XDG_CONFIG_HOME/kabutray/quote-service.conf) \x82\xcd\x93\xaf\x82\xb6\x90\xdd\x92\xe8\x82\xf0\x0a`name = value` \x82\xcc\x8ds\x82\xc5\x8e\x9d\x82\xbf\x82\xdc\x82\xb7 (\x82\xbd\x82\xc6\x82\xa6\x82\xce `source = jquants`)\x81" "B\x83I\x83v\x83V\x83\x87\x83\x93\x82\xaa\x97" "D\x90\xe6\x0a\x82\xb5\x82\xdc\x82\xb7\x81" "B\x82\xd9\x82\xa9\x82\xcd `man kabu-quote-service` \x82\xc9\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B\x0a";  // 取得元 (ほかを選ばなければ yahoo):\n  yahoo     Yahoo Finance の chart エンドポイント: アカウント不要、約 20 分\n            遅れ。非公式で文書もなく、提供者はデータを個人の利用に限っています。\n            998407 は ^N225、998405 は ^TOPX (実際の応答で確かめられていない\n            記号)、NNNN は NNNN.T です。\n  jquants   API キー (--api-key-file、モード 600) を使う J-Quants API v2: 日足、\n            無料プランは 12 週遅れ、自分だけの利用に限ります。日経平均株価はない\n            ので、998407 の代わりを --stand-in-998407 CODE で指定します。\n  command   PROGRAM ARGS... CODE を実行し (シェルなし、--command-timeout)、JSON\n            オブジェクト一つを読みます: {"price": N, "previous_close": N,\n            "time": "時差付きの ISO 8601"、省略できる "name"、"open"、"high"、\n            "low"、"volume"}、または {"not_found": true}。\n  sample    デモとテスト用の作り物の価格。--before-open、--seed、--as-of は\n            このためのもの。\n\n設定ファイル ($XDG_CONFIG_HOME/kabutray/quote-service.conf) は同じ設定を\n`name = value` の行で持ちます (たとえば `source = jquants`)。オプションが優先\nします。ほかは `man kabu-quote-service` にあります。\n

// --status: why no status came, and the report's words.
// %s is the variable's value as Python's repr() shows it.
inline constexpr std::string_view kNoOrigin = "KABUTRAY_QUOTE_ORIGIN %s \x82\xcd http://\x81" "Ahttps://\x81" "Aunix: \x82\xcc\x82\xc7\x82\xcc\x83I\x83\x8a\x83W\x83\x93\x82\xc5\x82\xe0\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // KABUTRAY_QUOTE_ORIGIN %s は http://、https://、unix: のどのオリジンでもありません
// One text for both an unset variable and a relative path. It has no %s, so unlike kNoOrigin it
// does not show the value that was found.
inline constexpr std::string_view kNoRuntimeDir = "XDG_RUNTIME_DIR \x82\xaa\x96\xa2\x90\xdd\x92\xe8\x82\xa9\x90\xe2\x91\xce\x83p\x83X\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1: --socket PATH \x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";  // XDG_RUNTIME_DIR が未設定か絶対パスではありません: --socket PATH を指定してください
// The limit is written into the text: 16 MiB is 16,777,216 bytes. Whoever changes the limit where
// the answer is read has to change this sentence too.
inline constexpr std::string_view kAnswerTooLarge = "\x89\x9e\x93\x9a\x82\xaa 16 MiB \x82\xf0\x92\xb4\x82\xa6\x82\xc4\x82\xa2\x82\xdc\x82\xb7";  // 応答が 16 MiB を超えています
// The 5 seconds are fixed text as well and have to agree with the time the reader waits. The split
// is there because the second byte of 秒 is b, a hex digit.
inline constexpr std::string_view kNoAnswerWithin = "5 \x95" "b\x82\xcc\x82\xa4\x82\xbf\x82\xc9\x89\x9e\x93\x9a\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // 5 秒のうちに応答がありません
// Differs from kNoAnswerWithin in that part of an answer had already come.
inline constexpr std::string_view kAnswerBrokeOff = "\x89\x9e\x93\x9a\x82\xaa\x93r\x92\x86\x82\xc5\x90\xd8\x82\xea\x82\xdc\x82\xb5\x82\xbd";  // 応答が途中で切れました
// This text and those down to kAnswerNoJsonObject separate how far an answer got: not HTTP, HTTP
// but no status at that place, a body that is no JSON, and JSON of the wrong kind.
inline constexpr std::string_view kAnswerNoHttp = "\x89\x9e\x93\x9a\x82\xaa HTTP \x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // 応答が HTTP ではありません
inline constexpr std::string_view kConnectionFailed = "\x90\xda\x91\xb1\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // 接続に失敗しました
// %s is the number of the HTTP status: a 404 gives (HTTP 404). Something does answer at that
// address, which sets this apart from kConnectionFailed.
inline constexpr std::string_view kNoStatusThere = "\x82\xbb\x82\xb1\x82\xc9\x82\xcd\x8f\xf3\x91\xd4\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1 (HTTP %s)";  // そこには状態がありません (HTTP %s)
inline constexpr std::string_view kAnswerNoJson = "\x89\x9e\x93\x9a\x82\xaa JSON \x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // 応答が JSON ではありません
// The body is valid JSON here, but a list or a bare number, say, which has no named fields to
// report from.
inline constexpr std::string_view kAnswerNoJsonObject = "\x89\x9e\x93\x9a\x82\xaa JSON \x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // 応答が JSON オブジェクトではありません

// %s are the service's origin and why.
inline constexpr std::string_view kNoAnswerFrom = "%s \x82\xa9\x82\xe7\x89\x9e\x93\x9a\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1: %s";  // %s から応答がありません: %s
// The trouble is on the printing side, such as a full disk or a closed pipe, and says nothing
// against the service that was asked.
inline constexpr std::string_view kCannotPrintStatus = "\x8f\xf3\x91\xd4\x82\xf0\x95W\x8f\x80\x8fo\x97\xcd\x82\xc9\x8f\x91\x82\xaf\x82\xdc\x82\xb9\x82\xf1";  // 状態を標準出力に書けません
// A bare word without a colon, as are the other labels of the report; kSourceLine and
// kRateLimitLine carry their own.
inline constexpr std::string_view kServiceWord = "\x83T\x81[\x83r\x83X";  // サービス
inline constexpr std::string_view kSourceWord = "\x8e\xe6\x93\xbe\x8c\xb3";  // 取得元
inline constexpr std::string_view kNoneWord = "\x82\xc8\x82\xb5";  // なし

// %s are the source, its address, the refresh and the requests sent.
inline constexpr std::string_view kSourceLine = "\x8e\xe6\x93\xbe\x8c\xb3: %s (%s)\x81" "A\x8dX\x90V\x8a\xd4\x8au %s \x95" "b\x81" "A\x8f\xe3\x97\xac\x82\xd6\x82\xcc\x83\x8a\x83N\x83G\x83X\x83g %s \x89\xf1";  // 取得元: %s (%s)、更新間隔 %s 秒、上流へのリクエスト %s 回
inline constexpr std::string_view kDelayWord = "\x92x\x82\xea";  // 遅れ
inline constexpr std::string_view kTermsWord = "\x97\x98\x97p\x8f\xf0\x8c\x8f";  // 利用条件
// The minute is fixed in the text, so %s has to be a count per minute: 30 gives 上限: 1 分に 30 回.
// kTooManyRequestsOfBudget words the same budget in the same way.
inline constexpr std::string_view kRateLimitLine = "\x8f\xe3\x8c\xc0: 1 \x95\xaa\x82\xc9 %s \x89\xf1";  // 上限: 1 分に %s 回
// Has no full stop, so that kOpensAt can be put directly behind it.
inline constexpr std::string_view kMarketClosed = "\x8es\x8f\xea\x82\xcd\x95\xc2\x82\xdc\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7";  // 市場は閉まっています
// The leading space belongs to the text, since it is made to follow another one: with 09:00 the
// two give 市場は閉まっています (次に開くのは 09:00). Trimming it would run the bracket into the word before.
inline constexpr std::string_view kOpensAt = " (\x8e\x9f\x82\xc9\x8aJ\x82\xad\x82\xcc\x82\xcd %s)";  // " (次に開くのは %s)"
// %s is the time at which requests start again, not the length of the pause.
inline constexpr std::string_view kPausedUntil = "\x8f\xe3\x97\xac\x82\xd6\x82\xcc\x83\x8a\x83N\x83G\x83X\x83g\x82\xf0\x8e~\x82\xdf\x82\xc4\x82\xa2\x82\xdc\x82\xb7 (\x8d\xc4\x8aJ\x82\xcd %s)";  // 上流へのリクエストを止めています (再開は %s)
inline constexpr std::string_view kProblemWord = "\x96\xe2\x91\xe8";  // 問題
inline constexpr std::string_view kCodesWord = "\x83R\x81[\x83h";  // コード
inline constexpr std::string_view kNoCodeYet = "\x82\xdc\x82\xbe\x82\xc7\x82\xcc\x83R\x81[\x83h\x82\xe0\x90q\x82\xcb\x82\xe7\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";  // まだどのコードも尋ねられていません
inline constexpr std::string_view kLastSuccess = "\x8d\xc5\x8c\xe3\x82\xcc\x90\xac\x8c\xf7";  // 最後の成功
// Says "not yet", where kNoneWord says plain "none": it suits something that may still come, such
// as a first success.
inline constexpr std::string_view kNoneYet = "\x82\xdc\x82\xbe\x82\xc8\x82\xb5";  // まだなし
inline constexpr std::string_view kLastError = "\x8d\xc5\x8c\xe3\x82\xcc\x83G\x83\x89\x81[";  // 最後のエラー
// A constant added here needs a row in kAll below as well: a test that goes through the table
// cannot compare bytes that are not in it.
inline constexpr std::string_view kNextRequest = "\x8e\x9f\x82\xcc\x8e\xe6\x93\xbe";  // 次の取得
// clang-format on

inline constexpr Literal kAll[] = {
    {"kNextTryAtOpen", "次は市場が開いてから", kNextTryAtOpen},
    {"kNextTryAtOnce", "次はすぐ", kNextTryAtOnce},
    {"kNextTryAt", "次は %s", kNextTryAt},
    {"kRetryAfter", "、Retry-After %s 秒", kRetryAfter},
    {"kTooManyRequests", "%s が要求の多すぎを告げました (HTTP 429%s)", kTooManyRequests},
    {"kTooManyRequestsOfBudget",
     "%s が要求の多すぎを告げました (HTTP 429%s; この相場サービスは 1 分に %s 回まで尋ねます)",
     kTooManyRequestsOfBudget},
    {"kCannotReach", "%s に接続できません (%s)", kCannotReach},
    {"kQuoteRefused", "%s の相場を退けました (%s)", kQuoteRefused},
    {"kAnswerUnreadable", "%s の答えを読めません (%s)", kAnswerUnreadable},
    {"kAskingFirst", "%s の最初の相場を %s に尋ねています", kAskingFirst},
    {"kSampleNotice", "見本の作り物の相場です", kSampleNotice},
    {"kFullStop", "。", kFullStop},
    {"kComma", "、", kComma},
    {"kNikkei225Name", "日経平均株価", kNikkei225Name},
    {"kTopixName", "ＴＯＰＩＸ", kTopixName},
    {"kOsakaExchange", "大証", kOsakaExchange},
    {"kTokyoExchange", "東証", kTokyoExchange},
    {"kTitleSuffix", " - Yahoo!ファイナンス", kTitleSuffix},
    {"kLeftBracket", "【", kLeftBracket},
    {"kRightBracket", "】", kRightBracket},
    {"kLogoAlt", "ファイナンス", kLogoAlt},
    {"kNavTop", "トップ", kNavTop},
    {"kNavStocks", "株式", kNavStocks},
    {"kNavFunds", "投資信託", kNavFunds},
    {"kNavForex", "為替", kNavForex},
    {"kNavFutures", "先物・オプション", kNavFutures},
    {"kNavNews", "ニュース", kNavNews},
    {"kNavBoard", "掲示板", kNavBoard},
    {"kNavRanking", "ランキング", kNavRanking},
    {"kNavPortfolio", "ポートフォリオ", kNavPortfolio},
    {"kNavScreening", "スクリーニング", kNavScreening},
    {"kNavEarnings", "決算", kNavEarnings},
    {"kNavHelp", "ヘルプ", kNavHelp},
    {"kSearchLabel", "コード・銘柄名で検索", kSearchLabel},
    {"kSearchButton", "株価検索", kSearchButton},
    {"kRelatedNews", "関連ニュース", kRelatedNews},
    {"kNewsTokyoClose", "東証大引け、反発　輸出関連株に買い戻し", kNewsTokyoClose},
    {"kNewsNikkeiMorning", "日経平均、前引けは小幅続伸　円安を好感", kNewsNikkeiMorning},
    {"kNewsForex", "外国為替市場、円相場は一進一退", kNewsForex},
    {"kNewsEmerging", "新興市場まとめ、マザーズ指数は３日ぶり反落", kNewsEmerging},
    {"kNewsFutures", "株価指数先物、夜間取引で小動き", kNewsFutures},
    {"kNewsEarnings", "主要企業の決算発表予定一覧", kNewsEarnings},
    {"kNewsNewYork", "ＮＹ株式市場、ダウ平均は続落", kNewsNewYork},
    {"kNewsBonds", "債券市場、長期金利は低下", kNewsBonds},
    {"kNewsCredit", "（ロイター）", kNewsCredit},
    {"kFooterNote",
     "株価は20分以上遅れて表示されています。情報提供：東京証券取引所、大阪証券取引所ほか。",
     kFooterNote},
    {"kSearchResults", "検索結果", kSearchResults},
    {"kCodeAsked", "「%s」に", kCodeAsked},
    {"kCheckTheCode", "コードまたは銘柄名を確認してください。", kCheckTheCode},
    {"kTokyoFirstSection", "東証1部", kTokyoFirstSection},
    {"kToyotaName", "トヨタ自動車", kToyotaName},
    {"kSonyName", "ソニーグループ", kSonyName},
    {"kSoftBankName", "ソフトバンクグループ", kSoftBankName},
    {"kMufgName", "三菱ＵＦＪフィナンシャル・グループ", kMufgName},
    {"kKeyFileRefused", "J-Quants の API キーのファイル %s は使えません", kKeyFileRefused},
    {"kInParentheses", "（%s）", kInParentheses},
    {"kKeyFileReadable", "グループか他のユーザーが読めます。chmod 600 してください",
     kKeyFileReadable},
    {"kNoKeyFile",
     "J-Quants の API キーがありません。api-key-file = ファイル を設定ファイルに書いてください "
     "(chmod 600)。",
     kNoKeyFile},
    {"kKeyNotTaken", "J-Quants が API キーを受け付けないか、契約プランにこのデータがありません。",
     kKeyNotTaken},
    {"kNoNikkei225",
     "J-Quants には日経平均株価がありません。代わりに表示するコードを stand-in-998407 = 998405 "
     "(TOPIX) のように設定するか、銘柄指定で他のコードを選んでください。",
     kNoNikkei225},
    {"kStandInFor", "（日経平均の代用: %s）", kStandInFor},
    {"kConfigWrong", "相場サービスの設定ファイルに誤りがあります: %s", kConfigWrong},
    {"kUsageLead", "使い方: ", kUsageLead},
    {"kHelpDescription",
     "相場の取得元一つに尋ね、得たものを kabutray と kabuquote が読む旧形式の相場\n"
     "ページにして返します。クライアントがいくつ尋ねても、上流へのリクエストはコード\n"
     "と更新間隔ごとに一つです。--port も --socket もなければ\n"
     "$XDG_RUNTIME_DIR/kabutray/quote.sock か、systemd が渡すソケットで待ち受けます。\n"
     "標準出力の最初の行に自分のオリジン (http://HOST:PORT か unix:PATH) を書きます。\n",
     kHelpDescription},
    {"kOptionsHeading", "オプション:", kOptionsHeading},
    {"kHelpHelp", "このヘルプを表示して終了する", kHelpHelp},
    {"kTuningHeading", "調整 (既定はデスクトップ向け。テストは短くする):", kTuningHeading},
    {"kDefaultIs", "既定 %s", kDefaultIs},
    {"kDefaultColon", "既定: %s", kDefaultColon},
    {"kNoDefault", "既定なし", kNoDefault},
    {"kPerSourceDefault", "既定は取得元ごと: %s", kPerSourceDefault},
    {"kProxyDefault", "既定: http_proxy、https_proxy、no_proxy", kProxyDefault},
    {"kRange", "%s から %s", kRange},
    {"kAtMost", "最大 %s", kAtMost},
    {"kTimeWithOffset", "時差付きの ISO 8601", kTimeWithOffset},
    {"kSourceHelp", "相場の取得元: yahoo、jquants、command、sample のどれか", kSourceHelp},
    {"kUpstreamHelp", "取得元自身の代わりにこの scheme://host[:port] に尋ねる。パスはそのまま",
     kUpstreamHelp},
    {"kRefreshHelp", "一つのコードについて、上流へのリクエストの最小の間隔", kRefreshHelp},
    {"kRateLimitHelp", "全コード合わせて 1 分あたりの上流へのリクエスト数", kRateLimitHelp},
    {"kMaxCodesHelp", "キャッシュが持つコードの数", kMaxCodesHelp},
    {"kMarketHoursHelp",
     "tokyo: 東京市場に新しい答えがありうる間だけ上流に尋ねる。always: "
     "コードの時期が来ればいつでも (別の市場、夜間取引)",
     kMarketHoursHelp},
    {"kClosedOnHelp", "取引所が休むほかの日、コンマ区切り", kClosedOnHelp},
    {"kProxyHelp", "取得元への HTTP プロキシ", kProxyHelp},
    {"kApiKeyFileHelp", "jquants: API キーのファイル、モード 600", kApiKeyFileHelp},
    {"kStandInHelp", "jquants: 998407 を尋ねられたときに代わりと明示して表示するコード",
     kStandInHelp},
    {"kCommandTimeoutHelp", "command: PROGRAM をこの時間で止める", kCommandTimeoutHelp},
    {"kSocketHelp", "この AF_UNIX ソケット (モード 0600) で待ち受ける", kSocketHelp},
    {"kPortHelp", "代わりにループバックの TCP で待ち受ける。デモとテスト用 (0: 空いているポート)",
     kPortHelp},
    {"kHostHelp", "--port とともに: 127.0.0.1 か ::1", kHostHelp},
    {"kConfigHelp", "設定ファイル", kConfigHelp},
    {"kStatusHelp",
     "動いているサービス (--socket、--port、KABUTRAY_QUOTE_ORIGIN "
     "か既定のソケット)に、コードごとに何をしたかを尋ねて表示する",
     kStatusHelp},
    {"kQuietHelp", "標準エラー出力にリクエストのログを書かない", kQuietHelp},
    {"kIdleTimeoutHelp", "この時間何も来ない接続を閉じる", kIdleTimeoutHelp},
    {"kBeforeOpenHelp", "sample: 取引時間前の状態で始める (時刻の場所に日付)", kBeforeOpenHelp},
    {"kSeedHelp", "sample: 価格の動きの乱数の種", kSeedHelp},
    {"kAsOfHelp", "sample: その日の相場を返す", kAsOfHelp},
    {"kAnswerWithinHelp", "相場があってもなくても、この時間のうちにクライアントに答える",
     kAnswerWithinHelp},
    {"kBackoffHelp", "Retry-After のない障害の後の最初の待ち時間。倍々に延びる", kBackoffHelp},
    {"kBackoffMaxHelp", "その待ち時間の最大", kBackoffMaxHelp},
    {"kDropAfterHelp",
     "この時間誰も尋ねなかったコードを忘れる。更新間隔の 2 倍に満たなければ更新間隔の 2 倍とする",
     kDropAfterHelp},
    {"kUpstreamTimeoutHelp", "上流へのリクエスト一つの時間の上限", kUpstreamTimeoutHelp},
    {"kPretendNowHelp", "サービスがこの時刻に起動したかのように時計を動かす (テストとデモ用)",
     kPretendNowHelp},
    {"kCommandHelp", "command: PROGRAM ARGS...。シェルのように分けるが、シェルなしで実行する",
     kCommandHelp},
    {"kHelpEpilog",
     "取得元 (ほかを選ばなければ yahoo):\n"
     "  yahoo     Yahoo Finance の chart エンドポイント: アカウント不要、約 20 分\n"
     "            遅れ。非公式で文書もなく、提供者はデータを個人の利用に限っています。\n"
     "            998407 は ^N225、998405 は ^TOPX (実際の応答で確かめられていない\n"
     "            記号)、NNNN は NNNN.T です。\n"
     "  jquants   API キー (--api-key-file、モード 600) を使う J-Quants API v2: 日足、\n"
     "            無料プランは 12 週遅れ、自分だけの利用に限ります。日経平均株価はない\n"
     "            ので、998407 の代わりを --stand-in-998407 CODE で指定します。\n"
     "  command   PROGRAM ARGS... CODE を実行し (シェルなし、--command-timeout)、JSON\n"
     "            オブジェクト一つを読みます: {\"price\": N, \"previous_close\": N,\n"
     "            \"time\": \"時差付きの ISO 8601\"、省略できる \"name\"、\"open\"、\"high\"、\n"
     "            \"low\"、\"volume\"}、または {\"not_found\": true}。\n"
     "  sample    デモとテスト用の作り物の価格。--before-open、--seed、--as-of は\n"
     "            このためのもの。\n"
     "\n"
     "設定ファイル ($XDG_CONFIG_HOME/kabutray/quote-service.conf) は同じ設定を\n"
     "`name = value` の行で持ちます (たとえば `source = jquants`)。オプションが優先\n"
     "します。ほかは `man kabu-quote-service` にあります。\n",
     kHelpEpilog},
    {"kNoOrigin",
     "KABUTRAY_QUOTE_ORIGIN %s は http://、https://、unix: のどのオリジンでもありません",
     kNoOrigin},
    {"kNoRuntimeDir",
     "XDG_RUNTIME_DIR が未設定か絶対パスではありません: --socket PATH を指定してください",
     kNoRuntimeDir},
    {"kAnswerTooLarge", "応答が 16 MiB を超えています", kAnswerTooLarge},
    {"kNoAnswerWithin", "5 秒のうちに応答がありません", kNoAnswerWithin},
    {"kAnswerBrokeOff", "応答が途中で切れました", kAnswerBrokeOff},
    {"kAnswerNoHttp", "応答が HTTP ではありません", kAnswerNoHttp},
    {"kConnectionFailed", "接続に失敗しました", kConnectionFailed},
    {"kNoStatusThere", "そこには状態がありません (HTTP %s)", kNoStatusThere},
    {"kAnswerNoJson", "応答が JSON ではありません", kAnswerNoJson},
    {"kAnswerNoJsonObject", "応答が JSON オブジェクトではありません", kAnswerNoJsonObject},
    {"kNoAnswerFrom", "%s から応答がありません: %s", kNoAnswerFrom},
    {"kCannotPrintStatus", "状態を標準出力に書けません", kCannotPrintStatus},
    {"kServiceWord", "サービス", kServiceWord},
    {"kSourceWord", "取得元", kSourceWord},
    {"kNoneWord", "なし", kNoneWord},
    {"kSourceLine", "取得元: %s (%s)、更新間隔 %s 秒、上流へのリクエスト %s 回", kSourceLine},
    {"kDelayWord", "遅れ", kDelayWord},
    {"kTermsWord", "利用条件", kTermsWord},
    {"kRateLimitLine", "上限: 1 分に %s 回", kRateLimitLine},
    {"kMarketClosed", "市場は閉まっています", kMarketClosed},
    {"kOpensAt", " (次に開くのは %s)", kOpensAt},
    {"kPausedUntil", "上流へのリクエストを止めています (再開は %s)", kPausedUntil},
    {"kProblemWord", "問題", kProblemWord},
    {"kCodesWord", "コード", kCodesWord},
    {"kNoCodeYet", "まだどのコードも尋ねられていません", kNoCodeYet},
    {"kLastSuccess", "最後の成功", kLastSuccess},
    {"kNoneYet", "まだなし", kNoneYet},
    {"kLastError", "最後のエラー", kLastError},
    {"kNextRequest", "次の取得", kNextRequest},
};

}  // namespace cp932::service
