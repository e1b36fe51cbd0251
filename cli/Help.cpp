// SPDX-License-Identifier: MIT
// The help is one text. Two compiled-in texts, chosen by the environment, serve it without a
// message catalogue, and also where the Japanese locale has not been generated. The origin, the
// first code and the fetch's bounds come from what the build decided, so the help tells what this
// build does.
#include "cli/Help.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "quote/Fetch.h"
#include "quote/FetchSettings.h"
#include "text/Language.h"

namespace {

// {origin}, {first}, {connect}, {total}, {body} and {redirects} are filled in from what the build
// decided.
constexpr std::string_view kUsageTemplate =
    "Usage: kabuquote [--json | --fields] [--watch] --page FILE [--page FILE ...]\n"
    "       kabuquote [--json | --fields] [--watch] [CODE]\n"
    "\n"
    "Prints the ticker line of a Japanese stock quote, as the kabutray tooltip shows it.\n"
    "\n"
    "  --page FILE  read a saved quote page instead of fetching one; several\n"
    "               --page options are successive refresh cycles on one quote record, each\n"
    "               file read when its cycle comes and refused beyond {body} MiB, as a fetch is\n"
    "  CODE         the stock code to fetch (default {first}, the Nikkei average)\n"
    "  --fields     print the 13 fields after the last cycle, one a line: name, tab, value\n"
    "  --json       print one JSON object: text, tooltip, class (up, down or empty), fields\n"
    "  --watch      print after every cycle; fetching runs one cycle a second until\n"
    "               interrupted, saved pages are replayed back to back\n"
    "  -h, --help   show this help\n"
    "\n"
    "The quote service is asked at\n"
    "  {origin}\n"
    "unless KABUTRAY_QUOTE_ORIGIN names another origin: http://host[:port], https://host[:port]\n"
    "or unix:PATH, a socket (a relative PATH lies in $XDG_RUNTIME_DIR). A fetch gives up after\n"
    "{connect} s without a connection, after {total} s in all, beyond {body} MiB of body or "
    "{redirects} redirects.\n"
    "When the service answers with its own message (a refused API key, say), that\n"
    "message is the error. CODE is a number such as 7203; a CODE that is no number ends\n"
    "kabuquote at once, --watch too.\n"
    "\n"
    "CODE, the line and the fields are in the locale's character set; JSON is always UTF-8.\n"
    "Each cycle prints one line, whatever the page holds. kabuquote(1) tells the details.\n"
    "\n"
    "Exit status: 0 on success; 1 when the last page said no issue matched the code (its text\n"
    "goes to stderr); 2 for bad usage, an unreadable or too large page file or a code that is\n"
    "no number; 3 when the fetch failed, or the page held no price; 4 when the output could\n"
    "not be written (a full disk, a closed pipe or stdout), which also ends --watch; 5 when\n"
    "the source cannot answer now and 6 when it has not answered yet (the service's reason\n"
    "and next try go to stderr).\n";

// Uses the same six placeholders as the English text, in whatever order the sentences need. A
// misspelt one would be printed as it stands, since Fill copies what it does not know.
constexpr std::string_view kUsageJaTemplate =
    "使い方: kabuquote [--json | --fields] [--watch] --page FILE [--page FILE ...]\n"
    "        kabuquote [--json | --fields] [--watch] [CODE]\n"
    "\n"
    "日本株の相場を、kabutray のツールチップと同じティッカー行で表示します。\n"
    "\n"
    "  --page FILE  取得せずに、保存した相場ページを読みます。\n"
    "               複数の --page は、一つの相場レコードに続けて行う更新サイクル。\n"
    "               各ファイルはそのサイクルで読み、取得と同じく {body} MiB 超は拒みます\n"
    "  CODE         取得する銘柄コード (既定は {first}、日経平均株価)\n"
    "  --fields     最後のサイクルの後、13 項目を 1 行ずつ表示します: 名前、タブ、値\n"
    "  --json       JSON オブジェクトを表示します: text、tooltip、\n"
    "               class (up、down または空)、fields\n"
    "  --watch      サイクルごとに表示します。取得は中断されるまで毎秒 1 サイクル、\n"
    "               保存したページは間を置かずに順に再生します\n"
    "  -h, --help   このヘルプを表示します\n"
    "\n"
    "相場サービスの場所は\n"
    "  {origin}\n"
    "です。KABUTRAY_QUOTE_ORIGIN で別のオリジンを指定できます: http://host[:port]、\n"
    "https://host[:port]、またはソケットの unix:PATH (相対の PATH は $XDG_RUNTIME_DIR\n"
    "の下)。接続できないまま {connect} 秒、全体で {total} 秒が過ぎるか、本文が {body} MiB を\n"
    "超えるか、リダイレクトが {redirects} 回を超えると、取得は失敗します。\n"
    "サービスが自分のメッセージで答えたとき (API キーが受け付けられない\n"
    "など) は、その文がエラーです。CODE は 7203 のような数字です。数字でない CODE\n"
    "では、--watch のときも含めて kabuquote はすぐに終了します。\n"
    "\n"
    "CODE、行、項目はロケールの文字セットです。JSON は常に UTF-8 です。\n"
    "ページに何があっても、1 サイクルは 1 行です。詳しくは kabuquote(1) にあります。\n"
    "\n"
    "終了ステータス: 0 成功。1 最後のページが該当銘柄なしと答えた (その文は\n"
    "標準エラー出力へ)。2 使い方の誤り、読めないか大きすぎるページファイル、\n"
    "数字でないコード。3 取得の失敗、またはページに価格がない。4 出力を書けなかった\n"
    "(ディスクが一杯、パイプや標準出力が閉じている)。--watch もこれで終わります。\n"
    "5 取得元が今は答えられない。6 取得元がまだ答えていない (サービスの理由と次に\n"
    "尋ねる時刻は標準エラー出力へ)。\n";

// A whole number of seconds as it is, any other with its decimals.
std::string Seconds(long milliseconds) {
  // The whole seconds, rounded down: 2500 gives "2" and leaves 500 for the fraction. The argument
  // must not be negative, or the digits below come out wrong.
  std::string text = std::to_string(milliseconds / 1000);
  // Besides leaving "3" for 3000, this test guarantees a digit other than zero in the fraction,
  // which is what stops the loop that strips trailing zeros.
  if (milliseconds % 1000 != 0) {
    // Adding 1000 and cutting off the first digit keeps the leading zeros: 50 becomes "1050", then
    // "050", then "05" once stripped, so 50 ms reads "0.05" and not "0.5".
    std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

// Builds the text in one pass from left to right. A value goes straight to the output and is not
// searched again, so braces inside a value would stay as they are.
std::string Fill(std::string_view text) {
  // A new placeholder needs an entry here. The body limit is divided as an integer, so a limit
  // that is no whole number of MiB would be shown rounded down: 1.5 MiB would read 1.
  const std::pair<std::string_view, std::string> values[] = {
      {"{origin}", kBuiltInQuoteOrigin},
      {"{first}", kFirstStockCode},
      {"{connect}", Seconds(kQuoteConnectTimeoutMs)},
      {"{total}", Seconds(kQuoteTotalTimeoutMs)},
      {"{body}", std::to_string(kMaxQuotePageBytes / (1024 * 1024))},
      {"{redirects}", std::to_string(kQuoteMaxRedirects)}};
  std::string out;
  // The header does not advance i, because the step varies: the length of a placeholder or one
  // byte. Each pass has to take one of the two, or the loop would not end.
  for (std::size_t i = 0; i < text.size();) {
    bool filled = false;
    // The order of the entries does not matter: each name ends at its closing brace, so none is
    // the beginning of another.
    for (const auto& [name, value] : values) {
      // The substr makes a view and copies nothing. Near the end of the text the rest may be
      // shorter than the name, and starts_with is then simply false.
      if (text.substr(i).starts_with(name)) {
        out += value;
        // Skips the name as it stands in the template, whatever the length of its value: 7 bytes
        // for "{first}".
        i += name.size();
        filled = true;
        break;
      }
    }
    // Copies a byte, not a character. The bytes of a Japanese character follow one another in
    // order, so it arrives whole.
    if (!filled) out += text[i++];
  }
  return out;
}

}  // namespace

// Takes the three settings as arguments, so a caller can ask about a locale without changing the
// environment. HelpText does not come through here.
bool WantsJapaneseHelp(const char* lc_all, const char* lc_messages, const char* lang) {
  return WantsJapanese(lc_all, lc_messages, lang);
}

// Filled in anew on each call; the template itself stays unchanged.
std::string EnglishHelp() { return Fill(kUsageTemplate); }

// Goes through the same table as the English help, so both give the same limits, origin and first
// code.
std::string JapaneseHelp() { return Fill(kUsageJaTemplate); }

// Fills just the text that is chosen; the two functions above give either language whatever the
// environment says.
std::string HelpText() { return EnvironmentWantsJapanese() ? JapaneseHelp() : EnglishHelp(); }
