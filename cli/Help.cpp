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

namespace {

// {origin}, {first}, {connect}, {total}, {body} and {redirects} are filled in from what the build
// decided.
constexpr std::string_view kUsageTemplate =
    "Usage: kabuquote [--json | --fields] [--watch] --page FILE [--page FILE ...]\n"
    "       kabuquote [--json | --fields] [--watch] [CODE]\n"
    "\n"
    "Prints the ticker line of a Japanese stock quote, as the kabutray tooltip shows it.\n"
    "\n"
    "  --page FILE  scrape a saved quote page (code page 932) instead of fetching; several\n"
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
    "message is the error. CODE is converted as the tray converts it: leading spaces, an\n"
    "optional sign, decimal digits or hexadecimal after $, x, X, 0x or 0X, within the signed\n"
    "32-bit range; a CODE that is no integer ends kabuquote at once, --watch too.\n"
    "\n"
    "CODE is read in the locale's character set and the line and fields are written in it\n"
    "(UTF-8 in the C locale); JSON is always UTF-8. Control characters of a page become U+FFFD\n"
    "in the line, the fields and messages, so each cycle is one line.\n"
    "\n"
    "Exit status: 0 on success; 1 when the last page said no issue matched the code (its text\n"
    "goes to stderr); 2 for bad usage, an unreadable or too large page file or a code that is\n"
    "no integer or has no code page 932 form; 3 when the fetch failed, or the page held no\n"
    "quote (a service that has none yet); 4 when the output could not be written (a full\n"
    "disk, a closed pipe or stdout), which also ends --watch.\n";

constexpr std::string_view kUsageJaTemplate =
    "使い方: kabuquote [--json | --fields] [--watch] --page FILE [--page FILE ...]\n"
    "        kabuquote [--json | --fields] [--watch] [CODE]\n"
    "\n"
    "日本株の相場を、kabutray のツールチップと同じティッカー行で表示します。\n"
    "\n"
    "  --page FILE  取得せずに、保存した相場ページ (コードページ 932) を読みます。\n"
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
    "など) は、その文がエラーです。\n"
    "CODE はトレイと同じ規則で整数にします: 先頭の空白、省略できる符号、10 進の数字、\n"
    "または $、x、X、0x、0X に続く 16 進数で、符号付き 32 ビットの範囲のもの。\n"
    "整数でない CODE では、--watch のときも含めて kabuquote はすぐに終了します。\n"
    "\n"
    "CODE はロケールの文字セットで読み、行と項目もその文字セットで書きます\n"
    "(C ロケールでは UTF-8)。JSON は常に UTF-8 です。ページの制御文字は、行、\n"
    "項目、メッセージでは U+FFFD になるので、1 サイクルは 1 行に収まります。\n"
    "\n"
    "終了ステータス: 0 成功。1 最後のページが該当銘柄なしと答えた (その文は\n"
    "標準エラー出力へ)。2 使い方の誤り、読めないか大きすぎるページファイル、\n"
    "整数でないかコードページ 932 で表せないコード。3 取得の失敗、またはページに\n"
    "相場がない (サービスにまだ相場がない)。4 出力を書けなかった (ディスクが\n"
    "一杯、パイプや標準出力が閉じている)。--watch もこれで終わります。\n";

// A whole number of seconds as it is, any other with its decimals.
std::string Seconds(long milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  if (milliseconds % 1000 != 0) {
    std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

std::string Fill(std::string_view text) {
  const std::pair<std::string_view, std::string> values[] = {
      {"{origin}", kBuiltInQuoteOrigin},
      {"{first}", kFirstStockCode},
      {"{connect}", Seconds(kQuoteConnectTimeoutMs)},
      {"{total}", Seconds(kQuoteTotalTimeoutMs)},
      {"{body}", std::to_string(kMaxQuotePageBytes / (1024 * 1024))},
      {"{redirects}", std::to_string(kQuoteMaxRedirects)}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool filled = false;
    for (const auto& [name, value] : values) {
      if (text.substr(i).starts_with(name)) {
        out += value;
        i += name.size();
        filled = true;
        break;
      }
    }
    if (!filled) out += text[i++];
  }
  return out;
}

// "ja", "ja_JP", "ja_JP.UTF-8", "ja_JP.eucJP", "ja@..." but not "jam" or "C".
bool IsJapanese(std::string_view locale) {
  if (!locale.starts_with("ja")) return false;
  return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@';
}

}  // namespace

bool WantsJapaneseHelp(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang})
    if (value && *value) return IsJapanese(value);
  return false;
}

std::string EnglishHelp() { return Fill(kUsageTemplate); }

std::string JapaneseHelp() { return Fill(kUsageJaTemplate); }

std::string HelpText() {
  return WantsJapaneseHelp(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"))
             ? JapaneseHelp()
             : EnglishHelp();
}
