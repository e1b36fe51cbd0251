// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/StrToInt.h"
#include "quote/Fetch.h"
#include "quote/FetchSettings.h"
#include "tests/CaseName.h"
#include "tests/fetch/ServerProcess.h"
#include "text/Cp932.h"
#include "text/Literals.h"

namespace {

// 日経平均株価 in code page 932.
const std::string kNikkei = "\x93\xfa\x8c\x6f\x95\xbd\x8b\xcf\x8a\x94\x89\xbf";
// The same followed by bytes a code page 932 body must keep untouched.
const std::string kSjisRaw = kNikkei + "\x5c\x7e\xb1\xff\x80\xa0\x82";

// Fixture that gives a whole test suite one local HTTP server and points KABUTRAY_QUOTE_ORIGIN at
// it before each test. A test may set the variable to something else, as the next SetUp writes it
// again. Fixtures derived from this one share the static server_ pointer; suites run one after
// another, so each starts its own server and stops it before the next begins.
class Fetch : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The constructor returns only once the child has printed its origin, and throws if no line
    // comes within ten seconds, so Origin() is not empty by the time SetUp reads it.
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"/usr/bin/python3", KABU_FETCH_TEST_SERVER});
  }
  // Resetting the pointer runs the destructor, which closes the child's stdin, sends SIGTERM and
  // waits for it. Without this the server would live on until the static is destroyed at exit.
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { setenv("KABUTRAY_QUOTE_ORIGIN", server_->Origin().c_str(), 1); }
  void TearDown() override { unsetenv("KABUTRAY_QUOTE_ORIGIN"); }

  // The request target a fetch of this code must send. For plain codes the server's page is the
  // target it was asked for, so a test can compare the page with this string: Target(7) is
  // "/q?s=7&d=c&k=c3&z=m&h=on".
  static std::string Target(int code) {
    return "/q?s=" + std::to_string(code) + "&d=c&k=c3&z=m&h=on";
  }
  // The error text of a fetch that must fail.
  static std::string FailureOf(int code) {
    // Only QuoteFetchError counts as the expected failure. An exception of another type leaves
    // this function and GoogleTest reports it as a failure of the test.
    try {
      const std::string page = FetchQuotePage(code);
      // ADD_FAILURE marks the test as failed but lets it run on, which a function returning a
      // string needs: the ASSERT macros return without a value.
      ADD_FAILURE() << "fetch of " << code << " returned " << page.size() << " bytes";
    } catch (const QuoteFetchError& error) {
      return error.what();
    }
    // Reached only after the fetch wrongly succeeded. The empty text then makes the caller's own
    // comparison fail as well.
    return {};
  }

  static std::unique_ptr<ServerProcess> server_;
};
std::unique_ptr<ServerProcess> Fetch::server_;

// ---- The request target, for codes as the refresh cycle converts them.

struct TargetRow {
  const char* what;
  std::string code_text;
  std::string target;
};

class FetchTarget : public Fetch, public testing::WithParamInterface<TargetRow> {};

// Goes through both steps, from text to int and from int to the target, so the spelling of the
// code must not survive. "$F3C07" is hexadecimal 0xF3C07 = 998407 and "0001" is 1; the int limits
// show that no digit or sign is lost.
TEST_P(FetchTarget, AsksForTheShortestDecimal) {
  EXPECT_EQ(FetchQuotePage(StrToInt(GetParam().code_text)), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FetchTarget,
    testing::Values(TargetRow{"nikkei", "998407", "/q?s=998407&d=c&k=c3&z=m&h=on"},
                    TargetRow{"zero", "0", "/q?s=0&d=c&k=c3&z=m&h=on"},
                    TargetRow{"negative", "-5", "/q?s=-5&d=c&k=c3&z=m&h=on"},
                    TargetRow{"leading_zeros", "0001", "/q?s=1&d=c&k=c3&z=m&h=on"},
                    TargetRow{"plus_and_blanks", "  +998407", "/q?s=998407&d=c&k=c3&z=m&h=on"},
                    TargetRow{"hex", "$F3C07", "/q?s=998407&d=c&k=c3&z=m&h=on"},
                    TargetRow{"int_min", "-2147483648", "/q?s=-2147483648&d=c&k=c3&z=m&h=on"},
                    TargetRow{"int_max", "2147483647", "/q?s=2147483647&d=c&k=c3&z=m&h=on"}),
    CaseName{});

// ---- Bodies: every status, every way a character set is declared, substitution.

struct BodyRow {
  const char* what;
  int code;
  // The expected bytes in code page 932, whatever character set the server sent them in.
  std::string page;
};

class FetchBody : public Fetch, public testing::WithParamInterface<BodyRow> {};

TEST_P(FetchBody, IsThePageInCodePage932) {
  EXPECT_EQ(FetchQuotePage(GetParam().code), GetParam().page);
}

// Builds the expected page around a meta tag. The markup is ASCII and comes through conversion
// unchanged, so a converted page still carries its old declaration, such as euc-jp, while its text
// is already code page 932.
std::string Html(const std::string& meta, const std::string& text) {
  return "<html><head>" + meta + "</head><body>" + text + "</body></html>";
}

// 5 + 1100 + 4 = 1109 bytes. After the 12 bytes of "<html><head>" a meta tag behind it starts at
// offset 1121, past the first 1024 bytes in which a declaration counts.
const std::string kFiller = "<!-- " + std::string(1100, 'x') + " -->";

// The byte_exact rows end in 0x82, a lead byte without its trail byte, which survives only if such
// a body is passed on without being decoded. In the substitution row the emoji's four UTF-8 bytes
// give a single "?", while each invalid byte in invalid_utf8_bytes gives one of its own. That
// row's literal is split because a hex escape takes every hex digit after it: "\x60c" would be one
// escape. The last row is exactly 4194304 bytes, the largest body accepted.
INSTANTIATE_TEST_SUITE_P(
    Responses, FetchBody,
    testing::Values(
        BodyRow{"status_404_body", 900404, "<p>no such page</p>"},
        BodyRow{"status_500_body", 900500, "<p>server error</p>"},
        BodyRow{"empty_body", 900204, ""}, BodyRow{"header_utf8", 901001, kNikkei},
        BodyRow{"header_quoted_euc_jp", 901002, kNikkei},
        BodyRow{"header_odd_spacing_and_case", 901003, kNikkei},
        BodyRow{"header_shift_jis_byte_exact", 901004, kSjisRaw},
        BodyRow{"header_quoted_x_sjis_byte_exact", 901005, kSjisRaw},
        BodyRow{"header_windows_31j_byte_exact", 901006, kSjisRaw},
        BodyRow{"header_cp932_byte_exact", 901007, kSjisRaw},
        BodyRow{"header_beats_meta", 901008, Html("<meta charset=\"euc-jp\">", kNikkei)},
        BodyRow{"unknown_header_name_falls_to_meta", 901009,
                Html("<meta charset=\"euc-jp\">", kNikkei)},
        BodyRow{"bom_utf8", 902001, kNikkei}, BodyRow{"bom_utf16le", 902002, kNikkei},
        BodyRow{"bom_utf16be", 902003, kNikkei},
        BodyRow{"bom_dropped_under_header_utf8", 902004, kNikkei},
        BodyRow{"meta_charset", 903001, Html("<meta charset=\"EUC-JP\">", kNikkei)},
        BodyRow{"meta_http_equiv_sjis_byte_exact", 903002,
                Html("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-sjis\">",
                     kSjisRaw)},
        BodyRow{"meta_http_equiv_unquoted", 903003,
                Html("<meta http-equiv=content-type content='text/html;charset=euc-jp'>", kNikkei)},
        BodyRow{"meta_in_comment_ignored", 903004,
                Html("<!-- <meta charset=\"euc-jp\"> -->", kNikkei)},
        BodyRow{"meta_after_1024_bytes_ignored", 903005,
                Html(kFiller + "<meta charset=\"euc-jp\">", kNikkei)},
        BodyRow{"meta_content_without_http_equiv_ignored", 903006,
                Html("<meta name=\"x\" content=\"text/html; charset=euc-jp\">", kNikkei)},
        BodyRow{"default_utf8", 904001, kNikkei}, BodyRow{"no_content_type_utf8", 904002, kNikkei},
        // a€b〜c−d😀e: "?" for what code page 932 lacks, best fit for 〜 and −.
        BodyRow{"substitution", 905001,
                "a?b\x81\x60"
                "c\x81\x7c"
                "d?e"},
        BodyRow{"invalid_utf8_bytes", 905002, "a??b"}, BodyRow{"gzip_body", 906001, kNikkei},
        BodyRow{"body_at_the_limit", 908001, std::string(4 * 1024 * 1024, 'a')}),
    CaseName{});

// ---- Redirects.

TEST_F(Fetch, FollowsTenRedirects) { EXPECT_EQ(FetchQuotePage(910010), Target(910000)); }

TEST_F(Fetch, FailsOnTheEleventhRedirect) {
  // Code 910010 uses up the ten allowed redirects and ends at 910000; 910011 needs one more. The
  // words are libcurl's, so this also shows that its error text reaches the caller.
  EXPECT_NE(FailureOf(910011).find("Maximum (10) redirects followed"), std::string::npos);
}

struct SchemeRow {
  const char* what;
  int code;
  std::string scheme;
};

class FetchRedirectScheme : public Fetch, public testing::WithParamInterface<SchemeRow> {};

// Looks only for the scheme's name in the error, which leaves the rest of the wording free.
// FailureOf already fails the test if the redirect was followed and gave a page.
TEST_P(FetchRedirectScheme, IsRefused) {
  const std::string error = FailureOf(GetParam().code);
  EXPECT_NE(error.find(GetParam().scheme), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Schemes, FetchRedirectScheme,
                         testing::Values(SchemeRow{"ftp", 907001, "ftp"},
                                         SchemeRow{"file", 907002, "file"}),
                         CaseName{});

// ---- Bounds: a stalled server and an endless or oversized body fail, and return nothing.

struct BoundRow {
  const char* what;
  int code;
  std::string error;
};

class FetchBound : public Fetch, public testing::WithParamInterface<BoundRow> {};

TEST_P(FetchBound, FailsWithinTheTotalTimeOut) {
  // The steady clock is not moved by changes to the system time, which could otherwise make the
  // measured span too long or even negative.
  const auto start = std::chrono::steady_clock::now();
  const std::string error = FailureOf(GetParam().code);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  // The total time-out is 5 s; the margin is for a loaded machine, not a measurement.
  EXPECT_LT(took, std::chrono::seconds(8));
}

// The expected text tells the two bounds apart. The first two servers stop sending and must run
// into the time-out; the other two must be stopped by the size limit, one after sending too much
// and one because of the length it announces.
INSTANTIATE_TEST_SUITE_P(
    Servers, FetchBound,
    testing::Values(BoundRow{"no_answer", 909001, "timed out"},
                    BoundRow{"stalled_mid_body", 909002, "timed out"},
                    BoundRow{"endless_body", 909003, "Maximum file size exceeded"},
                    BoundRow{"announced_length_over_limit", 908002, "Maximum file size exceeded"}),
    CaseName{});

// ---- Failures before anything is received. Hosts in these rows are addresses, so that a
// wrongly accepted origin still asks no resolver.

TEST_F(Fetch, RefusedConnectionFailsAndTheNextFetchWorks) {
  // A port that was free a moment ago: nothing listens there.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves the port at 0, which asks the kernel to pick a free one.
  // getsockname() then reads back the chosen port, in network byte order, hence the ntohs() below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // The socket was bound but never listened, so closing it leaves a port at which a connection is
  // refused at once instead of timing out.
  close(fd);
  const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  setenv("KABUTRAY_QUOTE_ORIGIN", origin.c_str(), 1);
  // libcurl's own words, which 8.x changed: "Couldn't connect" before, "Could not connect" since.
  const std::string refused = FailureOf(998407);
  EXPECT_TRUE(refused.find("Couldn't connect to server") != std::string::npos ||
              refused.find("Could not connect to server") != std::string::npos)
      << refused;

  // The second half runs in the same process: a failed connection must leave nothing behind that
  // spoils the next fetch, and the changed origin must be picked up by that fetch.
  setenv("KABUTRAY_QUOTE_ORIGIN", server_->Origin().c_str(), 1);
  EXPECT_EQ(FetchQuotePage(998407), Target(998407));
}

TEST_F(Fetch, HttpsRefusesAnUntrustedCertificate) {
  // A second server, for this test alone, which ends with the scope. Its certificate is not among
  // the authorities the client knows, so the fetch must fail in the handshake before any page is
  // sent.
  const ServerProcess tls(
      {"/usr/bin/python3", KABU_FETCH_TEST_SERVER, "--tls", KABU_FETCH_TEST_CERTIFICATE});
  setenv("KABUTRAY_QUOTE_ORIGIN", tls.Origin().c_str(), 1);
  const std::string error = FailureOf(998407);
  EXPECT_NE(error.find("SSL certificate problem"), std::string::npos) << error;
}

TEST_F(Fetch, TakesTheProxyFromTheEnvironment) {
  // Nothing listens on 127.0.0.2:1; the test server, as the proxy, answers with the absolute
  // address it was asked for.
  setenv("KABUTRAY_QUOTE_ORIGIN", "http://127.0.0.2:1", 1);
  // The name has to be in lower case: for plain HTTP libcurl does not read HTTP_PROXY.
  setenv("http_proxy", server_->Origin().c_str(), 1);
  const std::string page = FetchQuotePage(7);
  unsetenv("http_proxy");
  // A request through an HTTP proxy carries the whole URL in its request line, a direct one only
  // the path. The page therefore begins with the origin, which proves which way the request went.
  EXPECT_EQ(page, "http://127.0.0.2:1" + Target(7));
}

TEST_F(Fetch, SchemeIsCaseInsensitive) {
  const std::string origin = "HTTP" + server_->Origin().substr(4);
  setenv("KABUTRAY_QUOTE_ORIGIN", origin.c_str(), 1);
  EXPECT_EQ(FetchQuotePage(7), Target(7));
}

struct OriginRow {
  const char* what;
  std::string origin;
};

class FetchInvalidOrigin : public Fetch, public testing::WithParamInterface<OriginRow> {};

// Every row must fail with a text that names the variable, so the user learns which setting to
// correct. An error from the connection itself would not pass.
TEST_P(FetchInvalidOrigin, FailsNamingTheVariable) {
  setenv("KABUTRAY_QUOTE_ORIGIN", GetParam().origin.c_str(), 1);
  const std::string error = FailureOf(998407);
  EXPECT_NE(error.find("KABUTRAY_QUOTE_ORIGIN"), std::string::npos) << error;
}

// The empty row differs from an unset variable: it is an error and does not fall back to the
// built-in origin. 99999 is above the highest port, 65535, and "8o" ends in a letter.
INSTANTIATE_TEST_SUITE_P(
    Origins, FetchInvalidOrigin,
    testing::Values(OriginRow{"empty", ""}, OriginRow{"no_scheme", "127.0.0.1:8407"},
                    OriginRow{"ftp", "ftp://127.0.0.1"}, OriginRow{"file", "file:///tmp"},
                    OriginRow{"no_host", "http://"}, OriginRow{"port_only", "http://:80"},
                    OriginRow{"trailing_slash", "http://127.0.0.1/"},
                    OriginRow{"path", "http://127.0.0.1/q"},
                    OriginRow{"query", "http://127.0.0.1?x=1"},
                    OriginRow{"fragment", "http://127.0.0.1#f"},
                    OriginRow{"credentials", "http://u@127.0.0.1"},
                    OriginRow{"port_out_of_range", "http://127.0.0.1:99999"},
                    OriginRow{"empty_port", "http://127.0.0.1:"},
                    OriginRow{"letters_in_port", "http://127.0.0.1:8o"},
                    OriginRow{"blank_inside", "http://127.0.0.1 x"},
                    OriginRow{"ipv6_empty_port", "http://[::1]:"}),
    CaseName{});

// ---- The quote service's own words: the header makes the body the error, whatever the status.

const std::string kServiceWords = "相場の取得元が選ばれていません。 / No quote source chosen.";

struct ServiceErrorRow {
  const char* what;
  int code;
  std::string message;  // UTF-8
};

class FetchServiceError : public Fetch, public testing::WithParamInterface<ServiceErrorRow> {};

// The rows are written in UTF-8 and converted here, since the error text arrives in code page 932
// like a page does.
TEST_P(FetchServiceError, IsTheErrorText) {
  EXPECT_EQ(FailureOf(GetParam().code), Utf8ToCp932(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FetchServiceError,
    testing::Values(ServiceErrorRow{"status_503_line_break_dropped", 911001, kServiceWords},
                    ServiceErrorRow{"any_status_any_case", 911002, kServiceWords},
                    // ESC, BEL, tab and a C1 control become "?"; the second line is not shown.
                    ServiceErrorRow{"controls_made_harmless_first_line_only", 911003,
                                    "?]0;x?a?b?c"},
                    // 300 double-byte characters: cut at 400 bytes, on a character boundary.
                    ServiceErrorRow{"long_text_cut", 911004,
                                    [] {
                                      // Each turn adds three characters of two bytes in code page
                                      // 932, so 66 turns give 396 bytes. The two characters added
                                      // after the loop bring it to exactly 400, and the three dots
                                      // come on top of that.
                                      std::string cut;
                                      for (int i = 0; i < 66; ++i) cut += "取得元";
                                      return cut + "取得...";
                                    }()},
                    ServiceErrorRow{"empty_text", 911005,
                                    "the quote service reported an error without saying which"}),
    CaseName{});

// The counterpart to the rows above: without the header the same words are ordinary content, so
// the fetch returns them instead of throwing.
TEST_F(Fetch, WithoutTheHeaderTheSameAnswerIsAPage) {
  EXPECT_EQ(FetchQuotePage(911006), Utf8ToCp932(kServiceWords));
}

// ---- unix:PATH, the user's own socket.

class FetchUnix : public Fetch {
 protected:
  // GoogleTest calls the static function of the most derived fixture only, so the base version has
  // to be called by hand or server_ would stay null and Fetch::SetUp would dereference it.
  static void SetUpTestSuite() {
    Fetch::SetUpTestSuite();
    // mkdtemp() writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/kabu-fetch-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    unix_server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        "/usr/bin/python3", KABU_FETCH_TEST_SERVER, "--unix", folder_ + "/quote.sock"});
  }
  // The order matters: the server stops first, then its socket file goes, then the folder. rmdir()
  // removes only an empty folder, so each test has to clear away whatever it made inside folder_.
  static void TearDownTestSuite() {
    unix_server_.reset();
    unlink((folder_ + "/quote.sock").c_str());
    rmdir(folder_.c_str());
    Fetch::TearDownTestSuite();
  }
  // Runs the base SetUp first and then overwrites its TCP origin with the socket's.
  // XDG_RUNTIME_DIR is remembered because tests here change it, and the optional keeps "unset"
  // apart from "set but empty".
  void SetUp() override {
    Fetch::SetUp();
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    saved_runtime_dir_ = runtime_dir ? std::optional<std::string>(runtime_dir) : std::nullopt;
    setenv("KABUTRAY_QUOTE_ORIGIN", unix_server_->Origin().c_str(), 1);
  }
  // Puts back what a test may have changed, even when an ASSERT ended it early. The base version
  // comes last and removes the origin variable.
  void TearDown() override {
    if (saved_runtime_dir_)
      setenv("XDG_RUNTIME_DIR", saved_runtime_dir_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    unsetenv("http_proxy");
    Fetch::TearDown();
  }

  static std::string folder_;
  static std::unique_ptr<ServerProcess> unix_server_;
  std::optional<std::string> saved_runtime_dir_;
};
std::string FetchUnix::folder_;
std::unique_ptr<ServerProcess> FetchUnix::unix_server_;

// The proxy named here would refuse the connection, so getting the page shows that a unix: origin
// does not go through http_proxy.
TEST_F(FetchUnix, AbsolutePathReachesTheSocketPastAnyProxy) {
  EXPECT_EQ(unix_server_->Origin(), "unix:" + folder_ + "/quote.sock");
  setenv("http_proxy", "http://127.0.0.2:1", 1);  // nothing listens there
  EXPECT_EQ(FetchQuotePage(998407), Target(998407));
}

TEST_F(FetchUnix, RelativePathLiesInTheRuntimeDirectory) {
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  setenv("KABUTRAY_QUOTE_ORIGIN", "unix:quote.sock", 1);
  EXPECT_EQ(FetchQuotePage(7), Target(7));
}

TEST_F(FetchUnix, TheBuiltInOriginIsTheRuntimeDirectorysSocket) {
  if (std::string_view(kBuiltInQuoteOrigin) != "unix:kabutray/quote.sock")
    GTEST_SKIP() << "built with KABU_QUOTE_ORIGIN=" << kBuiltInQuoteOrigin;
  const std::string runtime_dir = folder_ + "/run";
  ASSERT_EQ(mkdir(runtime_dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((runtime_dir + "/kabutray").c_str(), 0700), 0);
  // Connecting follows symbolic links, so the running server can be reached under the built-in
  // name without starting another one.
  ASSERT_EQ(
      symlink((folder_ + "/quote.sock").c_str(), (runtime_dir + "/kabutray/quote.sock").c_str()),
      0);
  setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  unsetenv("KABUTRAY_QUOTE_ORIGIN");
  // The page is kept and compared only after the link and folders are gone, so a wrong page does
  // not leave them in folder_.
  const std::string page = FetchQuotePage(998407);
  unlink((runtime_dir + "/kabutray/quote.sock").c_str());
  rmdir((runtime_dir + "/kabutray").c_str());
  rmdir(runtime_dir.c_str());
  EXPECT_EQ(page, Target(998407));
}

TEST_F(FetchUnix, TheServicesWordsComeOverTheSocketToo) {
  EXPECT_EQ(FailureOf(911001), Utf8ToCp932(kServiceWords));
}

TEST_F(FetchUnix, MissingSocketIsNamedWithTheReason) {
  const std::string socket = folder_ + "/none.sock";
  setenv("KABUTRAY_QUOTE_ORIGIN", ("unix:" + socket).c_str(), 1);
  EXPECT_EQ(FailureOf(998407), "cannot connect to the quote service at the socket " + socket +
                                   ": No such file or directory");
}

// Sets HOME to a folder of its own, with the packaged socket unit in the user's unit folder or
// without it, for as long as it lives.
class UserUnits {
 public:
  UserUnits(const std::string& folder, bool with_unit) : home_(folder + "/home") {
    // Only variables that were set are saved, which lets the destructor leave the others unset.
    // XDG_CONFIG_HOME is then removed because it would take the place of $HOME/.config as the
    // folder of the user's units.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home_.c_str(), 1);
    if (with_unit) {
      std::string path = home_;
      // mkdir() makes one level at a time. The empty first part creates the home folder itself,
      // and the path ends as home/.config/systemd/user.
      for (const char* part : {"", "/.config", "/systemd", "/user"}) {
        path += part;
        mkdir(path.c_str(), 0700);
      }
      // The stream is a temporary, so the file is written and closed at the end of this statement,
      // before any fetch can look for it.
      std::ofstream(path + "/kabu-quote-service.socket") << "[Socket]\n";
    }
  }
  // Removes the folder, which may never have been created when there was no unit; remove_all()
  // accepts that. HOME is unset first so that it stays unset if it was so before, and the saved
  // values follow.
  ~UserUnits() {
    std::filesystem::remove_all(home_);
    unsetenv("HOME");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

  // Whether the unit is in a folder of the machine, which no test can take away.
  static bool OnTheMachine() {
    for (std::string folder :
         {std::string(kInstallPrefix) + "/lib", std::string("/usr/lib"), std::string("/etc")})
      if (access((folder + "/systemd/user/kabu-quote-service.socket").c_str(), F_OK) == 0)
        return true;
    return false;
  }

 private:
  std::string home_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

const std::string kEnableCommand =
    "systemctl --user daemon-reload && systemctl --user enable --now kabu-quote-service.socket";
// Its first part is already in code page 932 and the rest is ASCII, the same in both encodings, so
// it can be joined to an expected error without conversion.
const std::string kServiceSilent =
    std::string(cp932::kQuoteServiceSilent) +
    " / The quote service kabu-quote-service does not answer; it may fail to start and be "
    "restarted again and again. See `systemctl --user status kabu-quote-service` and "
    "`journalctl --user -u kabu-quote-service`.";

// The packaged unit's socket (and its folder) missing, as in a session that was running before
// the package came: the user is told how to make it. A socket of the user's own naming (above)
// gets no word about the unit.
TEST_F(FetchUnix, MissingBuiltInSocketSaysHowToMakeIt) {
  if (std::string_view(kBuiltInQuoteOrigin) != "unix:kabutray/quote.sock")
    GTEST_SKIP() << "built with KABU_QUOTE_ORIGIN=" << kBuiltInQuoteOrigin;
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);  // it has no kabutray/ folder
  // Has to live through the whole loop below: its destructor takes the unit away, and the expected
  // text depends on the unit being found.
  const UserUnits units(folder_, true);
  const std::string command = kEnableCommand;
  const std::string said = "cannot connect to the quote service at the socket " + folder_ +
                           "/kabutray/quote.sock: No such file or directory. " +
                           Utf8ToCp932("相場サービスのソケットがありません。" + command +
                                       " を実行するか、ログインし直してください。") +
                           " / There is no such socket: run `" + command + "`, or log in again.";
  // Leaving the variable unset and spelling out the built-in origin must give the same advice. The
  // cast gives both elements one type, without which the list in a range-based for could not be
  // deduced.
  for (const char* origin : {static_cast<const char*>(nullptr), "unix:kabutray/quote.sock"}) {
    if (origin)
      setenv("KABUTRAY_QUOTE_ORIGIN", origin, 1);
    else
      unsetenv("KABUTRAY_QUOTE_ORIGIN");
    EXPECT_EQ(FailureOf(998407), said) << (origin ? origin : "the built-in origin");
  }
}

// The socket missing and its unit gone from every folder a user manager reads: the package was
// removed while the tray ran, and enabling the unit cannot help.
TEST_F(FetchUnix, MissingBuiltInSocketWithoutItsUnitSaysThePackageIsGone) {
  if (std::string_view(kBuiltInQuoteOrigin) != "unix:kabutray/quote.sock")
    GTEST_SKIP() << "built with KABU_QUOTE_ORIGIN=" << kBuiltInQuoteOrigin;
  // A unit in a folder of the machine would count as installed whatever HOME says, so the text
  // about a removed package could not appear.
  if (UserUnits::OnTheMachine()) GTEST_SKIP() << "the package's unit is installed here";
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  unsetenv("KABUTRAY_QUOTE_ORIGIN");
  // Points HOME at a folder that does not exist, so a unit in the real home of whoever runs the
  // tests is not found.
  const UserUnits units(folder_, false);
  EXPECT_EQ(FailureOf(998407),
            "cannot connect to the quote service at the socket " + folder_ +
                "/kabutray/quote.sock: No such file or directory. " +
                std::string(cp932::kQuoteServiceRemoved) +
                " / The quote service kabu-quote-service is not installed (its package seems to "
                "have been removed); install the package again to get quotes.");
}

// The built-in socket is there but the service behind it fails: systemd hangs up on a request
// it cannot hand on, or no longer listens once it gave up restarting the service. The words name
// the service and where its failure is told; a socket of the user's own gets libcurl's words.
TEST_F(FetchUnix, BuiltInSocketWithoutAnAnswerNamesTheService) {
  if (std::string_view(kBuiltInQuoteOrigin) != "unix:kabutray/quote.sock")
    GTEST_SKIP() << "built with KABU_QUOTE_ORIGIN=" << kBuiltInQuoteOrigin;
  const std::string runtime_dir = folder_ + "/silent";
  const std::string socket = runtime_dir + "/kabutray/quote.sock";
  ASSERT_EQ(mkdir(runtime_dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((runtime_dir + "/kabutray").c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  unsetenv("KABUTRAY_QUOTE_ORIGIN");

  ASSERT_EQ(symlink((folder_ + "/quote.sock").c_str(), socket.c_str()), 0);
  // The same server and the same code are asked twice. Through the built-in path the text ends
  // with the words about the service; through the socket's own path, below, it stops after
  // libcurl's reason.
  EXPECT_EQ(FailureOf(909004), "the quote service at the socket " + socket +
                                   " does not answer: Empty reply from server. " + kServiceSilent);
  setenv("KABUTRAY_QUOTE_ORIGIN", ("unix:" + folder_ + "/quote.sock").c_str(), 1);
  EXPECT_EQ(FailureOf(909004), "the quote service at the socket " + folder_ +
                                   "/quote.sock does not answer: Empty reply from server");
  unsetenv("KABUTRAY_QUOTE_ORIGIN");
  // The link must go before bind(), which fails with EADDRINUSE if anything exists at the path.
  unlink(socket.c_str());

  // A socket file that nobody listens on.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor does not remove the socket file. A connection to it is then refused,
  // where a missing file would give "No such file or directory".
  close(fd);
  EXPECT_EQ(FailureOf(998407), "cannot connect to the quote service at the socket " + socket +
                                   ": Connection refused. " + kServiceSilent);
  std::filesystem::remove_all(runtime_dir);
}

// Under a Japanese UTF-8 locale the C library's words are Japanese UTF-8: they reach the box as
// the same characters in code page 932. The locale is built for the test (package locales); its
// words come from glibc's catalogue (package libc-l10n).
class JapaneseLocale {
 public:
  // Each early return leaves made_ false, which Why() reports. LOCPATH has to be set before
  // setlocale(), as glibc looks there for the freshly built locale.
  JapaneseLocale() {
    char folder[] = "/tmp/kabu-locale-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    const std::string command =
        "localedef -i ja_JP -f UTF-8 " + folder_ + "/ja_JP.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", folder_.c_str(), 1);
    made_ = std::setlocale(LC_ALL, "ja_JP.UTF-8") != nullptr;
  }
  // Returns to "C", the locale every C program starts in, so later tests see English system words
  // again. folder_ is empty if mkdtemp() failed, and then there is nothing to remove.
  ~JapaneseLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // Empty when the locale or its words are missing here.
  std::string Why() const {
    if (!made_) return "no ja_JP.UTF-8 locale could be built (package locales)";
    // Japanese text in UTF-8 begins with a byte of 0x80 or above, while the English "No such file
    // or directory" begins with 0x4E. A clear top bit therefore means the message was not
    // translated.
    if ((static_cast<unsigned char>(std::strerror(ENOENT)[0]) & 0x80) == 0)
      return "glibc has no Japanese words here (package libc-l10n)";
    return {};
  }

 private:
  std::string folder_;
  bool made_ = false;
};

TEST_F(FetchUnix, SystemWordsOfAJapaneseLocaleAreCodePage932) {
  const JapaneseLocale japanese;
  if (!japanese.Why().empty()) GTEST_SKIP() << japanese.Why();
  // Copied at once, because a later strerror() call may reuse the buffer the pointer refers to.
  const std::string enoent = std::strerror(ENOENT);
  const std::string socket = folder_ + "/none.sock";
  setenv("KABUTRAY_QUOTE_ORIGIN", ("unix:" + socket).c_str(), 1);
  const std::string said = FailureOf(998407);
  EXPECT_EQ(said, "cannot connect to the quote service at the socket " + socket + ": " +
                      Utf8ToCp932(enoent));
  // These three bytes are U+FFFD in UTF-8. Converting the text back and not finding it shows that
  // every byte pair in the message was valid code page 932.
  EXPECT_EQ(Cp932ToUtf8(said).find("\xef\xbf\xbd"), std::string::npos) << "a replacement";

  // libcurl's own buffer, which carries the system's words for a reset connection: a service
  // that hangs up on a request it has not read, behind the built-in socket.
  if (std::string_view(kBuiltInQuoteOrigin) != "unix:kabutray/quote.sock") return;
  const std::string runtime_dir = folder_ + "/reset";
  ASSERT_EQ(mkdir(runtime_dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((runtime_dir + "/kabutray").c_str(), 0700), 0);
  const std::string built_in = runtime_dir + "/kabutray/quote.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, built_in.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the thread and the fetch, so the client can connect and send its
  // request even if accept() has not run yet.
  ASSERT_EQ(listen(listener, 1), 0);
  // Closing a Unix socket with unread data in it gives the other side ECONNRESET on Linux, not an
  // orderly end. The pause lets the request arrive first; the thread never reads it, which is what
  // brings on "Recv failure" instead of an empty reply.
  std::thread service([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request has come
    close(peer);
  });
  setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  unsetenv("KABUTRAY_QUOTE_ORIGIN");
  const std::string reset = FailureOf(998407);
  // Joined before the listener is closed, so the thread is never left using a closed descriptor.
  service.join();
  close(listener);
  std::filesystem::remove_all(runtime_dir);
  // The expected words come from strerror() while the Japanese locale is still in force; japanese
  // is destroyed only at the end of the test.
  EXPECT_EQ(reset, "the quote service at the socket " + built_in +
                       " does not answer: Recv failure: " + Utf8ToCp932(std::strerror(ECONNRESET)) +
                       ". " + kServiceSilent);
}

struct UnixOriginRow {
  const char* what;
  std::string origin;
  const char* runtime_dir;  // null: unset
  std::string said;
};

// Derives from FetchUnix for its TearDown, which restores XDG_RUNTIME_DIR after each row has set
// or removed it.
class FetchInvalidUnixOrigin : public FetchUnix,
                               public testing::WithParamInterface<UnixOriginRow> {};

TEST_P(FetchInvalidUnixOrigin, FailsSayingWhy) {
  setenv("KABUTRAY_QUOTE_ORIGIN", GetParam().origin.c_str(), 1);
  if (GetParam().runtime_dir)
    setenv("XDG_RUNTIME_DIR", GetParam().runtime_dir, 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  const std::string error = FailureOf(998407);
  // rfind() with position 0 can match only at the start, so this checks that the text begins with
  // the variable's name and an opening quote.
  EXPECT_EQ(error.rfind("KABUTRAY_QUOTE_ORIGIN is '", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().said), std::string::npos) << error;
}

// The long row has a slash and 107 letters, 108 bytes, one more than allowed: sun_path holds 108
// bytes on Linux, including the closing zero. The empty runtime directory is a row of its own
// because it is set, unlike the null one.
INSTANTIATE_TEST_SUITE_P(
    Origins, FetchInvalidUnixOrigin,
    testing::Values(UnixOriginRow{"no_path", "unix:", "/tmp",
                                  "must be followed by the path of a socket"},
                    UnixOriginRow{"relative_without_runtime_dir", "unix:kabutray/quote.sock",
                                  nullptr, "$XDG_RUNTIME_DIR, which is not set"},
                    UnixOriginRow{"relative_runtime_dir", "unix:kabutray/quote.sock", "run",
                                  "$XDG_RUNTIME_DIR, which is not an absolute path"},
                    UnixOriginRow{"empty_runtime_dir", "unix:q.sock", "", "$XDG_RUNTIME_DIR"},
                    UnixOriginRow{"longer_than_a_socket_path", "unix:/" + std::string(107, 's'),
                                  "/tmp", "longer than the 107 bytes a socket path may have"},
                    UnixOriginRow{"control_character", "unix:/tmp/a\nb", "/tmp",
                                  "the socket path has a control character"}),
    CaseName{});

}  // namespace
