// SPDX-License-Identifier: MIT
// The help is one text. Two compiled-in texts, chosen by the environment, serve it without a
// message catalogue, and also where the Japanese locale has not been generated.
#include "cli/Help.h"

#include <cstdlib>

#include "cli/Options.h"

const char kUsageJa[] =
    "使い方: kabuquote [--json | --fields] [--watch] --page FILE [--page FILE ...]\n"
    "        kabuquote [--json | --fields] [--watch] [CODE]\n"
    "\n"
    "日本株の相場を、kabutray のツールチップと同じティッカー行で表示します。\n"
    "\n"
    "  --page FILE  取得せずに、保存した相場ページ (コードページ 932) を読みます。\n"
    "               複数の --page は、一つの相場レコードに続けて行う更新サイクル。\n"
    "               各ファイルはそのサイクルで読み、取得と同じく 4 MiB 超は拒みます\n"
    "  CODE         取得する銘柄コード (既定は 998407、日経平均株価)\n"
    "  --fields     最後のサイクルの後、13 項目を 1 行ずつ表示します: 名前、タブ、値\n"
    "  --json       JSON オブジェクトを表示します: text、tooltip、\n"
    "               class (up、down または空)、fields\n"
    "  --watch      サイクルごとに表示します。取得は中断されるまで毎秒 1 サイクル、\n"
    "               保存したページは間を置かずに順に再生します\n"
    "  -h, --help   このヘルプを表示します\n"
    "\n"
    "相場サービスは http://quote.yahoo.co.jp です。KABUTRAY_QUOTE_ORIGIN で\n"
    "別のオリジン (scheme://host[:port]) を指定できます。接続できないまま 3 秒、\n"
    "全体で 5 秒が過ぎるか、本文が 4 MiB を超えると、取得は失敗します。CODE は\n"
    "トレイと同じ規則で整数にします: 先頭の空白、省略できる符号、10 進の数字、\n"
    "または $、x、X、0x、0X に続く 16 進数で、符号付き 32 ビットの範囲のもの。\n"
    "整数でない CODE では、--watch のときも含めて kabuquote はすぐに終了します。\n"
    "\n"
    "CODE はロケールの文字セットで読み、行と項目もその文字セットで書きます\n"
    "(C ロケールでは UTF-8)。JSON は常に UTF-8 です。ページの制御文字は、行、\n"
    "項目、メッセージでは U+FFFD になるので、1 サイクルは 1 行に収まります。\n"
    "\n"
    "終了ステータス: 0 成功。1 最後のページが該当銘柄なしと答えた (その文は\n"
    "標準エラー出力へ)。2 使い方の誤り、読めないか大きすぎるページファイル、\n"
    "整数でないかコードページ 932 で表せないコード。3 取得の失敗。4 出力を\n"
    "書けなかった (ディスクが一杯、パイプや標準出力が閉じている)。--watch も\n"
    "これで終わります。\n";

namespace {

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

std::string_view HelpText() {
  return WantsJapaneseHelp(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"))
             ? kUsageJa
             : kUsage;
}
