// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include <array>
#include <string_view>

#include "quote/FetchSettings.h"
#include "text/Language.h"

#ifndef KABU_VERSION
#error "KABU_VERSION must name the program's version"
#endif

namespace {

// The options QGuiApplication, QApplication and the xcb platform take from the command line
// (Qt 6), each also written with two dashes. Those of X11 only are left alone elsewhere.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-style",  "-stylesheet",
    "-display",     "-geometry",           "-title",         "-icon",   "-name",
    "-visual"};
// Each of these stands alone, so the parser steps over one word. An option that takes a value
// would not work in this list: its value would be judged as an argument of its own, and "xcb"
// would fail as unexpected.
constexpr std::array<std::string_view, 5> kQtFlags = {"-reverse", "-testability", "-nograb",
                                                      "-dograb", "-widgetcount"};
// Prefixes for a value written in the same word, as in "-style=fusion". They carry one dash
// because the parser drops the second before it compares.
constexpr std::array<std::string_view, 3> kQtOptionsJoined = {
    "-style=", "-stylesheet=", "-qmljsdebugger="};

// The length is part of an std::array's type, so a template lets the lists of 16 and of 5 share
// one search. The match is exact: "-style=fusion" does not equal "-style" and is left to the
// prefixes.
template <std::size_t N>
bool OneOf(std::string_view option, const std::array<std::string_view, N>& options) {
  for (std::string_view known : options)
    if (option == known) return true;
  return false;
}

}  // namespace

// Reads argv without changing it: Qt's options are checked and stepped over here, and main then
// hands the same argv to the application. With no arguments the loop does not run and the action
// stays Run.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // Returns a copy of the filled-in line, so "return fail(...)" ends the parse at the first error.
  auto fail = [&](std::string error) {
    line.action = CommandLine::UsageError;
    line.error = std::move(error);
    return line;
  };
  // Noted here and acted on after the loop, since a later bad argument outranks both: "--help foo"
  // is a usage error.
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Compared as typed, before the second dash is dropped, so "-help" is not taken for "--help"
    // and ends as an unknown option.
    if (arg == "-h" || arg == "--help") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-')
      return fail("unexpected argument '" + std::string(arg) +
                  "': kabutray takes no code; it starts on " + kFirstStockCode +
                  ", and 銘柄指定 in its menu chooses another");
    // Qt reads "--platform" as "-platform".
    const std::string_view option = arg.starts_with("--") ? arg.substr(1) : arg;
    if (OneOf(option, kQtOptionsWithValue)) {
      // The next word is the value whatever it looks like: "-title --help" asks for no help. The
      // message quotes the option as typed, with both dashes if it had them.
      if (i + 1 >= argc) return fail("option '" + std::string(arg) + "' needs a value");
      // Steps over the value. For "-platform xcb", i goes from 1 to 2 here and to 3 in the loop
      // header.
      ++i;
      continue;
    }
    if (OneOf(option, kQtFlags)) continue;
    // The value may not be empty: "-style=" is exactly as long as its prefix and is refused, while
    // "--style=fusion", cut to "-style=fusion", passes.
    bool joined = false;
    for (std::string_view prefix : kQtOptionsJoined)
      joined = joined || (option.starts_with(prefix) && option.size() > prefix.size());
    if (joined) continue;
    // Also reached by a joined form that is not listed, such as "-platform=xcb", and by a bare
    // "--".
    return fail("unknown option '" + std::string(arg) + "'");
  }
  // Help is tested first, so it wins over the version in either order.
  if (help)
    line.action = CommandLine::Help;
  else if (version)
    line.action = CommandLine::Version;
  return line;
}

// The exit statuses are written out by hand: 2 is kExitUsage and 1 is what main returns after an
// exception, so a change there has to be made here too.
std::string EnglishHelpText() {
  return std::string(
             "Usage: kabutray [Qt option...]\n"
             "       kabutray --help | --version\n"
             "\n"
             "Shows the quote of one Japanese stock as the tooltip of an icon in the notification\n"
             "area, refreshed every second. There is no window: a right press on the icon opens "
             "its\n"
             "menu. Every run starts on the code ") +
         kFirstStockCode +
         ", the Nikkei average; 銘柄指定 in the menu\n"
         "chooses another, which lasts until the program ends, and 終了 ends the program.\n"
         "kabutray takes no code or other argument of its own. Each instance shows one icon "
         "of\n"
         "its own: two instances give two icons, each set to its code with 銘柄指定.\n"
         "\n"
         "  -h, --help  show this help and exit\n"
         "  --version   show the version and exit\n"
         "\n"
         "Qt's own options go to Qt, such as -platform NAME (xcb, wayland), -display DISPLAY,\n"
         "-style STYLE, -qwindowgeometry GEOMETRY and -session ID.\n"
         "\n"
         "Environment:\n"
         "  KABUTRAY_QUOTE_ORIGIN     the quote service as scheme://host[:port], http or "
         "https,\n"
         "                            or unix:PATH, a socket (relative: under "
         "$XDG_RUNTIME_DIR);\n"
         "                            unset, " +
         kBuiltInQuoteOrigin +
         "\n"
         "  DISPLAY, WAYLAND_DISPLAY  the display to run on; it needs a notification area\n"
         "\n"
         "Exit status: 0 when the program ends (by 終了, SIGTERM, SIGINT, SIGHUP or the end of\n"
         "the session) and after --help or --version; 1 when it cannot go on (the error on\n"
         "stderr); 2 for a usage error.\n"
         "See kabutray(1).\n";
}

// Says the same as the English text, so a changed option, variable or exit status goes into both.
// The first code and the origin come from the same constants and cannot differ.
std::string JapaneseHelpText() {
  return std::string(
             "使い方: kabutray [Qt option...]\n"
             "        kabutray --help | --version\n"
             "\n"
             "日本株一つの相場を、通知領域のアイコンのツールチップに表示し、毎秒更新します。\n"
             "ウィンドウはありません。アイコンを右クリックするとメニューが開きます。\n"
             "起動するたびにコード ") +
         kFirstStockCode +
         " (日経平均株価) から始まります。メニューの\n"
         "銘柄指定 で別のコードを選ぶと、終わるまでそのコードを表示し、終了 で終わります。\n"
         "kabutray はコードも、自分の引数も取りません。起動したものごとにアイコンを一つ\n"
         "表示するので、二つ起動すればアイコンが二つになり、それぞれ 銘柄指定 でコードを\n"
         "選べます。\n"
         "\n"
         "  -h, --help  このヘルプを表示して終了します\n"
         "  --version   バージョンを表示して終了します\n"
         "\n"
         "Qt 自身のオプションは Qt に渡ります: -platform NAME (xcb、wayland)、\n"
         "-display DISPLAY、-style STYLE、-qwindowgeometry GEOMETRY、-session ID など。\n"
         "\n"
         "環境変数:\n"
         "  KABUTRAY_QUOTE_ORIGIN     相場サービスの場所: scheme://host[:port] (http か\n"
         "                            https)、またはソケットの unix:PATH (相対なら\n"
         "                            $XDG_RUNTIME_DIR の下)。未設定なら\n"
         "                            " +
         kBuiltInQuoteOrigin +
         "\n"
         "  DISPLAY, WAYLAND_DISPLAY  表示先のディスプレイ。通知領域が要ります\n"
         "\n"
         "終了ステータス: 0 プログラムが終わったとき (終了、SIGTERM、SIGINT、SIGHUP、\n"
         "セッションの終わり) と --help、--version の後。1 続けられないとき (エラーは\n"
         "標準エラー出力へ)。2 使い方の誤り。\n"
         "詳しくは kabutray(1) にあります。\n";
}

std::string HelpText() {
  return EnvironmentWantsJapanese() ? JapaneseHelpText() : EnglishHelpText();
}

// Joined by the compiler from adjacent literals, so KABU_VERSION has to be defined as a quoted
// string; a bare number would not compile.
std::string VersionText() { return "kabutray " KABU_VERSION "\n"; }

// The error comes without a newline, which is added here.
std::string UsageErrorText(const std::string& error) {
  return "kabutray: " + error + "\nUsage: kabutray [Qt option...] | --help | --version\n";
}
