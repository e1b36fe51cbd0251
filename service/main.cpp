// SPDX-License-Identifier: MIT
// kabu-quote-service: serves quote pages in the legacy format from a quote source of the user's
// choosing (yahoo, jquants, a program of theirs, or the made-up sample). `--help` and
// kabu-quote-service(1) tell the rest.

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "service/Cache.h"
#include "service/Files.h"
#include "service/FrontEnd.h"
#include "service/Render.h"
#include "service/Settings.h"
#include "service/Sources.h"
#include "service/StatusClient.h"
#include "service/Upstream.h"
#include "service/Words.h"

namespace {

using namespace svc;

// Starts the quote service and answers its requests. Run reads the settings, turns aside for the
// page maker or the status client, and otherwise opens the listener, builds the clock, source and
// cache in that order, and gives Serve a function that answers by path. Settings with a problem
// still lead to a running service, without source or cache, that answers quote requests with that
// problem. The answers share the start-up facts, the cache and two counters under one lock, and
// Log is the common way to stderr.
constexpr const char* kProg = "kabu-quote-service";

std::mutex log_lock;

// Builds the whole line first and writes it in one call under the lock, so lines from different
// threads do not mix. Cache and Serve are given this function as their log. A failed write is
// ignored, as there is nowhere else to report it.
void Log(const std::string& text) {
  std::string line = Marked(text) + "\n";
  std::lock_guard guard(log_lock);
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
}

// Set before the signal handlers are installed, and not changed afterwards, because Stop reads it.
// Empty means there is no socket file to remove.
std::string socket_to_remove;

// Ends the process at once with _exit: no destructors or exit handlers run, so the socket file has
// to be removed here.
void Stop(int) {
  if (!socket_to_remove.empty()) unlink(socket_to_remove.c_str());
  _exit(0);
}

// The tests' page maker: the figures of a page as JSON on stdin, the page on stdout in code
// page 932 (or "not_found": the text of the not-found page's code).
int RenderPage() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches together with JSON that is not an object.
  nlohmann::json j = nlohmann::json::parse(input, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    std::cerr << kProg << ": --render-page: no JSON object on stdin\n";
    return 2;
  }
  std::string page;
  if (j.contains("not_found")) {
    page = NotFoundPageText(j["not_found"].get<std::string>());
  } else {
    PageFigures f;
    // Members left out get defaults: code 0, empty texts, 46 news rounds. A member of the wrong
    // type makes nlohmann throw, and that ends in main's handler.
    f.code = j.value("code", 0LL);
    auto text = [&](const char* key) { return j.value(key, std::string()); };
    f.name = text("name");
    f.market = text("market");
    f.price = text("price");
    f.change = text("change");
    f.percent = text("percent");
    f.prev_close = text("prev_close");
    f.open = text("open");
    f.high = text("high");
    f.low = text("low");
    f.volume = text("volume");
    f.time = text("time");
    f.unit = text("unit");
    page = QuotePageText(f, j.value("news_rounds", 46));
  }
  std::string encoding = j.value("encoding", std::string("cp932"));
  // Any other encoding name, not just "cp932", ends in the last branch.
  std::string bytes = encoding == "utf-8"    ? page
                      : encoding == "euc-jp" ? ToEucJp(page)
                                             : ToCp932Page(page);
  std::cout.write(bytes.data(), std::streamsize(bytes.size()));
  std::cout.flush();
  return std::cout ? 0 : 1;
}

// Where a web source's budget and pause outlive a restart: the user's runtime folder of
// kabutray (made 0700 if missing, refused if others may write it), a file a source and address.
std::optional<std::string> StatePath(Source& source) {
  if (source.instant) return std::nullopt;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::nullopt;
  std::string folder = std::string(runtime) + "/kabutray";
  // The result is not looked at, since the folder often exists already. The checks below decide:
  // lstat does not follow a symbolic link, so a link in the folder's place is refused, as is a
  // folder of another owner or one that group or others may write.
  mkdir(folder.c_str(), 0700);
  struct stat info = {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 022))
    return std::nullopt;
  // The same source and address have to give the same file name after a restart, or the saved
  // state would not be found. A change to this key or to the hash below leaves earlier files
  // unused.
  std::string key = source.name + " " + source.Redact(source.address);
  unsigned long long hash = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ULL;
  char name[64];
  std::snprintf(name, sizeof name, "/quote-service-%016llx.state", hash);
  return folder + name;
}

std::string FirstLine(const nlohmann::ordered_json& facts) {
  std::string line =
      std::string(kProg) + ": source " + facts["source"].get<std::string>() + " (" +
      facts["address"].get<std::string>() + "): " + facts["delay"].get<std::string>() + "; " +
      facts["terms"].get<std::string>() + "; refresh " + G(facts["refresh"].get<double>()) + " s";
  // A null rate limit means none is set, and the sentence about upstream requests is left out.
  if (!facts["rate_limit"].is_null())
    line += ", at most " + std::to_string(facts["rate_limit"].get<int>()) +
            " upstream requests a minute";
  return line;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Parsed parsed = ParseSettings(args);
  // A value of 0 or more means that parsing has already settled the run. A problem in the settings
  // is another matter: it is kept in parsed.problem and served as an answer.
  if (parsed.exit >= 0) return parsed.exit;
  Settings& s = parsed.settings;
  if (s.render_page) return RenderPage();
  // Comes before the status client and before Serve, since libcurl's global set-up belongs ahead
  // of any use of it and of other threads.
  InitUpstream();
  if (s.status) return RunStatus(s);

  // A write to a peer or pipe that has gone away then fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  Listener listener;
  try {
    // An activated socket wins over --port, and --port over a socket path. Only when none of them
    // is given does the runtime folder supply the path.
    if (auto activated = ActivatedSocket()) {
      listener = *activated;
    } else if (s.port) {
      listener = ListenTcp(*s.host, *s.port);
    } else {
      std::string path;
      if (s.socket) {
        path = *s.socket;
      } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/')
          throw ListenError{
              "XDG_RUNTIME_DIR is unset or not absolute: give --socket PATH or --port N"};
        path = std::string(runtime) + "/kabutray/quote.sock";
      }
      // Only a path from --socket can be relative here. Made absolute, it names the same file
      // whatever the working directory is later.
      if (path[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here)) path = std::string(here) + "/" + path;
      }
      listener = ListenUnix(path);
    }
  } catch (const ListenError& error) {
    std::cerr << kProg << ": " << error.text << "\n";
    return 1;
  }
  socket_to_remove = listener.socket_path;
  struct sigaction stop = {};
  stop.sa_handler = Stop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  std::unique_ptr<Clock> clock;
  if (s.pretend_now)
    clock = std::make_unique<OffsetClock>(*s.pretend_now);
  else
    clock = std::make_unique<SystemClock>();
  std::unique_ptr<Source> source;
  // With a problem in the settings, source stays null, so the code below tests for the problem
  // before using it.
  if (!parsed.problem) source = MakeSource(s, *clock);

  // The origin is the first line, before anything is said about the source.
  if (!listener.activated && !listener.origin.empty()) {
    std::string line = listener.origin + "\n";
    ssize_t n = write(1, line.data(), line.size());
    if (n != ssize_t(line.size())) {
      // A negative result with EBADF means that the descriptor is not open; after a short write
      // errno says nothing. Both get the fixed text.
      std::string why = n < 0 && errno != EBADF ? ErrorText(errno) : "stdout is closed";
      Log(std::string(kProg) + ": cannot print the origin " + listener.origin +
          " on stdout: " + why);
      // This way out does not pass through Stop, so it removes the socket file itself.
      if (!socket_to_remove.empty()) unlink(socket_to_remove.c_str());
      return 1;
    }
  }

  // The fixed part of every /_status answer. It is filled before Serve starts, and each request
  // then works on its own copy.
  nlohmann::ordered_json facts;
  facts["service"] = kProg;
  facts["source"] = nullptr;
  std::optional<Reply> problem;
  std::unique_ptr<Cache> cache;
  if (parsed.problem) {
    Log(std::string(kProg) + ": " + *parsed.problem);
    problem = ErrorAnswer(Fill(jp::kConfigWrong, {*parsed.problem}) +
                          " / The quote service's configuration is wrong: " + *parsed.problem);
  } else {
    facts["source"] = source->name;
    facts["address"] = source->Redact(source->address);
    facts["delay"] = source->delay;
    facts["terms"] = source->terms;
    facts["refresh"] = *s.refresh;
    if (s.rate_limit)
      facts["rate_limit"] = *s.rate_limit;
    else
      facts["rate_limit"] = nullptr;
    Log(FirstLine(facts));
    if (source->problem && source->problem->kind == Failure::kPermanent)
      Log(std::string(kProg) + ": " + source->problem->what());
    CacheSettings cs;
    cs.refresh = *s.refresh;
    cs.rate_limit = s.rate_limit;
    cs.max_codes = s.max_codes;
    cs.tokyo_hours = s.market_hours == "tokyo";
    cs.closed_on = s.closed_on;
    cs.answer_within = s.answer_within;
    cs.backoff = s.backoff;
    cs.backoff_max = s.backoff_max;
    cs.drop_after = s.drop_after;
    // The cache works with the source and the clock, which are declared before it and so are
    // destroyed after it.
    cache = std::make_unique<Cache>(*source, cs, *clock, Log);
    if (auto path = StatePath(*source)) cache->KeepStateIn(*path);
  }
  // Null unless the source offers the sample's controls. A null source, after a problem in the
  // settings, gives null as well.
  auto* sample = dynamic_cast<SampleControls*>(source.get());
  std::mutex counts_lock;
  long long connections = 0, requests = 0;

  Answerer answer = [&](const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& query) -> Reply {
    {
      std::lock_guard guard(counts_lock);
      ++requests;
    }
    // Gives the first value when a key is repeated in the query.
    auto first = [&](const char* key) -> std::optional<std::string> {
      for (auto& [k, v] : query)
        if (k == key) return v;
      return std::nullopt;
    };
    if (path == "/q") {
      std::string code = first("s").value_or("");
      if (problem) return *problem;
      // At most nine digits, so std::stoll cannot overflow: "7203" goes to the cache as 7203,
      // while "0000", "72a3" and ten digits get the not-found page, with status 200.
      bool plain = !code.empty() && code.size() <= 9 &&
                   code.find_first_not_of("0123456789") == std::string::npos;
      if (!plain || std::stoll(code) == 0)
        return {200, std::string(kPageType), NotFoundPage(code), {}};
      return cache->Page(std::stoll(code));
    }
    if (path == "/_status") {
      nlohmann::ordered_json status = facts;
      status["problem"] =
          problem ? nlohmann::ordered_json(problem->body) : nlohmann::ordered_json(nullptr);
      {
        std::lock_guard guard(counts_lock);
        status["connections"] = connections;
      }
      if (cache) {
        nlohmann::ordered_json members = cache->Status();
        // The cache's members are laid over the facts, and one with the same key would replace the
        // fact.
        for (auto& [key, value] : members.items()) status[key] = value;
      }
      // Bytes that are not valid UTF-8 are replaced in the output; by default dump would throw on
      // them.
      return {200,
              "application/json",
              status.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
              {}};
    }
    if (sample) {
      if (path == "/_stats") {
        nlohmann::ordered_json stats;
        std::lock_guard guard(counts_lock);
        stats["requests"] = requests;
        stats["connections"] = connections;
        stats["session"] = sample->Closed() ? "closed" : "open";
        return {200, "application/json", stats.dump() + "\n", {}};
      }
      auto session = first("session");
      // A session other than open or closed changes nothing and falls through to the 404, as both
      // of these paths do for a source without the controls.
      if (path == "/_control" && session && (*session == "open" || *session == "closed")) {
        sample->SetClosed(*session == "closed");
        return {200, "text/plain; charset=us-ascii", *session + "\n", {}};
      }
    }
    return {404, "text/plain; charset=us-ascii", "not found\n", {}};
  };
  ServeOptions options;
  options.idle_timeout = s.idle_timeout;
  options.quiet = s.quiet;
  // Requests are logged only on a TCP listener, and --quiet turns that off too.
  options.log_requests = listener.tcp && !s.quiet;
  Serve(
      listener, options, answer,
      [&] {
        std::lock_guard guard(counts_lock);
        ++connections;
      },
      Log);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for every thread: they allocate little and seldom, and an arena each kept
  // about 0.3 MiB resident for nothing.
  mallopt(M_ARENA_MAX, 1);
  // The unit sets this so that GnuTLS, which libcurl's RTMP and LDAP libraries bring in though the
  // service speaks neither, skips its start-up work (about 0.9 MiB resident). A command source's
  // program gets the environment as the user has it.
  unsetenv("GNUTLS_NO_IMPLICIT_INIT");
  // Run deals with listening errors and settings problems itself, so what arrives here is an
  // exception that no step expected.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: stopped by an internal fault (%s)\n", kProg, error.what());
    return 70;
  }
}
