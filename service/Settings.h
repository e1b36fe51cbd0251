// SPDX-License-Identifier: MIT
#pragma once

// The settings, each stated once in one table: its name, its kind (with the values it takes),
// its default and its help. The command line, the configuration file and --help are all made
// from it. The configuration file holds the same settings as the options (`name = value`
// lines, the long option's name without its dashes; `#` starts a comment); an option given on
// the command line wins over the file.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/Time.h"

namespace svc {

struct Settings {
  std::string source = "yahoo";
  std::optional<std::string> upstream;
  std::optional<double> refresh;
  std::optional<int> rate_limit;
  int max_codes = 500;
  std::string market_hours = "tokyo";
  std::set<Day> closed_on;
  std::optional<std::string> proxy;
  std::optional<std::string> api_key_file;
  std::optional<long long> stand_in;
  double command_timeout = 10.0;
  std::optional<std::string> socket;
  std::optional<int> port;
  std::optional<std::string> host;
  std::optional<std::string> config;
  bool status = false;
  bool quiet = false;
  double idle_timeout = 30.0;
  bool before_open = false;
  std::optional<unsigned long long> seed;
  std::optional<Day> as_of;
  double answer_within = 2.0;
  double backoff = 10.0;
  double backoff_max = 600.0;
  double drop_after = 600.0;
  double upstream_timeout = 10.0;
  std::optional<WallTime> pretend_now;
  std::vector<std::string> command;
  // Hidden: the tests' page maker (a quote page's figures as JSON on stdin, code page 932 out).
  bool render_page = false;
};

// What parsing left to do: a usage error (exit 2, the message already printed), --help
// (printed, exit 0), or settings with an optional problem of the configuration file to answer
// every client with.
struct Parsed {
  int exit = -1;  // >= 0: exit with it now
  Settings settings;
  std::optional<std::string> problem;
};

Parsed ParseSettings(const std::vector<std::string>& argv);

// The problem of a configuration file's text (its file and line named), or none.
std::optional<std::string> ConfigTextProblem(const std::string& text, const std::string& path);

// What the table states of each setting, for the check of the manual pages against it.
struct SettingFacts {
  std::string name, metavar, default_text, limits;
  bool option;
};
std::vector<SettingFacts> SettingsTable();

// A text as Python's repr() shows it, for messages that quote the user's input.
std::string Repr(std::string_view text);
// An ISO 8601 time with an offset, or nullopt.
std::optional<WallTime> ParseInstant(std::string_view text);
// A number as %g writes it.
std::string G(double value);

// The origin check of --upstream: scheme://host[:port], or an error text.
std::optional<std::string> CheckOrigin(const std::string& text, std::string& error);

}  // namespace svc
