// SPDX-License-Identifier: MIT
#include "cli/Options.h"

#include <string_view>

// Reads from left to right. --help only sets a flag and does not stop the loop, so bad usage after
// it still throws.
Options ParseOptions(int argc, char** argv) {
  Options options;
  bool format_given = false;
  // Repeating the same flag is accepted; only a second, different format is refused.
  auto set_format = [&](OutputFormat format, std::string_view flag) {
    if (format_given && options.format != format)
      throw UsageError{"--json and --fields exclude each other (" + std::string(flag) + ")"};
    options.format = format;
    format_given = true;
  };
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The first "--" turns the option tests off, so whatever follows is taken as a CODE, even
    // "--json" or another "--".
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
        // The next argument is the file name whatever it looks like: "--page --json" names a file
        // called "--json".
        options.pages.emplace_back(argv[++i]);
      } else {
        // 7 is the length of "--page=".
        options.pages.emplace_back(arg.substr(7));
      }
    } else if (!options_done && arg.size() > 1 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9')) {
      // "-5" is a code, "--x" and "-x" are options we do not know.
      throw UsageError{"unknown option '" + std::string(arg) + "'"};
    } else if (options.code) {
      throw UsageError{"only one CODE may be given"};
    } else {
      // An empty argument and a lone "-" arrive here too. An empty one still counts as a given
      // CODE, because the optional then holds a value.
      options.code = std::string(arg);
    }
  }
  // Checked after the loop because the two may come in either order.
  if (options.code && !options.pages.empty())
    throw UsageError{"give either CODE or --page, not both"};
  return options;
}
