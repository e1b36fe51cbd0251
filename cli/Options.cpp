// SPDX-License-Identifier: MIT
#include "cli/Options.h"

#include <string_view>

const char kUsage[] =
    "Usage: kabuquote [--json | --fields] [--watch] --page FILE [--page FILE ...]\n"
    "       kabuquote [--json | --fields] [--watch] [CODE]\n"
    "\n"
    "Prints the ticker line of a Japanese stock quote, as the kabutray tooltip shows it.\n"
    "\n"
    "  --page FILE  scrape a saved quote page (code page 932) instead of fetching; several\n"
    "               --page options are successive refresh cycles on one quote record, each\n"
    "               file read when its cycle comes and refused beyond 4 MiB, as a fetch is\n"
    "  CODE         the stock code to fetch (default 998407, the Nikkei average)\n"
    "  --fields     print the 13 fields after the last cycle, one a line: name, tab, value\n"
    "  --json       print one JSON object: text, tooltip, class (up, down or empty), fields\n"
    "  --watch      print after every cycle; fetching runs one cycle a second until\n"
    "               interrupted, saved pages are replayed back to back\n"
    "  -h, --help   show this help\n"
    "\n"
    "The quote service is http://quote.yahoo.co.jp unless KABUTRAY_QUOTE_ORIGIN names another\n"
    "origin (scheme://host[:port]). A fetch gives up after 3 s without a connection, after 5 s\n"
    "in all, or beyond 4 MiB of body. CODE is converted as the tray converts it: leading\n"
    "spaces, an optional sign, decimal digits or hexadecimal after $, x, X, 0x or 0X, within\n"
    "the signed 32-bit range; a CODE that is no integer ends kabuquote at once, --watch too.\n"
    "\n"
    "CODE is read in the locale's character set and the line and fields are written in it\n"
    "(UTF-8 in the C locale); JSON is always UTF-8. Control characters of a page become U+FFFD\n"
    "in the line, the fields and messages, so each cycle is one line.\n"
    "\n"
    "Exit status: 0 on success; 1 when the last page said no issue matched the code (its text\n"
    "goes to stderr); 2 for bad usage, an unreadable or too large page file or a code that is\n"
    "no integer or has no code page 932 form; 3 when the fetch failed; 4 when the output could\n"
    "not be written (a full disk, a closed pipe or stdout), which also ends --watch.\n";

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool format_given = false;
  auto set_format = [&](OutputFormat format, std::string_view flag) {
    if (format_given && options.format != format)
      throw UsageError{"--json and --fields exclude each other (" + std::string(flag) + ")"};
    options.format = format;
    format_given = true;
  };
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      options.help = true;
    } else if (!options_done && arg == "--json") {
      set_format(OutputFormat::Json, arg);
    } else if (!options_done && arg == "--fields") {
      set_format(OutputFormat::Fields, arg);
    } else if (!options_done && arg == "--watch") {
      options.watch = true;
    } else if (!options_done && (arg == "--page" || arg.starts_with("--page="))) {
      if (arg == "--page") {
        if (i + 1 >= argc) throw UsageError{"--page needs a file name"};
        options.pages.emplace_back(argv[++i]);
      } else {
        options.pages.emplace_back(arg.substr(7));
      }
    } else if (!options_done && arg.size() > 1 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9')) {
      // "-5" is a code, "--x" and "-x" are options we do not know.
      throw UsageError{"unknown option '" + std::string(arg) + "'"};
    } else if (options.code) {
      throw UsageError{"only one CODE may be given"};
    } else {
      options.code = std::string(arg);
    }
  }
  if (options.code && !options.pages.empty())
    throw UsageError{"give either CODE or --page, not both"};
  return options;
}
