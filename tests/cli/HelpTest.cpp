// SPDX-License-Identifier: MIT
// kabuquote's help, compiled against a build that chose another origin (see CMakeLists.txt): the
// help must tell what the build decided, never a retyped copy of it.
#include <gtest/gtest.h>

#include <string>

#include "cli/Help.h"
#include "quote/Fetch.h"
#include "quote/FetchSettings.h"

namespace {

// Checks that the English and Japanese help state the values compiled into this build: origin,
// first stock code, time-outs and page size limit. The expected phrases are put together from the
// same constants the program uses, so changing a bound needs no edit here.
TEST(Help, NamesTheOriginThisBuildChose) {
  // If the build's origin were not the test's own, the searches below would prove nothing, so the
  // test stops here.
  ASSERT_STREQ(kBuiltInQuoteOrigin, KABU_HELP_TEST_ORIGIN);
  for (const std::string& help : {EnglishHelp(), JapaneseHelp()}) {
    // The macro must be a string literal to join its neighbours; the origin has to fill a line of
    // its own, indented by two spaces.
    EXPECT_NE(help.find("\n  " KABU_HELP_TEST_ORIGIN "\n"), std::string::npos) << help;
    EXPECT_EQ(help.find("unix:kabutray/quote.sock"), std::string::npos) << help;
    EXPECT_EQ(help.find('{'), std::string::npos) << help;  // every place filled
  }
}

TEST(Help, NamesTheFirstCodeInBothLanguages) {
  EXPECT_NE(EnglishHelp().find("(default " + std::string(kFirstStockCode) + ", the Nikkei"),
            std::string::npos);
  EXPECT_NE(JapaneseHelp().find("(既定は " + std::string(kFirstStockCode) + "、日経平均株価)"),
            std::string::npos);
}

TEST(Help, TellsTheFetchBoundsInBothLanguages) {
  // Integer division drops any part of a second: 2500 ms would be looked for as "2 s".
  const std::string connect = std::to_string(kQuoteConnectTimeoutMs / 1000);
  const std::string total = std::to_string(kQuoteTotalTimeoutMs / 1000);
  const std::string body = std::to_string(kMaxQuotePageBytes / (1024 * 1024)) + " MiB";
  const std::string english = EnglishHelp();
  for (const std::string& said : {connect + " s without a connection", "after " + total + " s",
                                  "beyond " + body, body + ", as a fetch is"})
    EXPECT_NE(english.find(said), std::string::npos) << said;
  const std::string japanese = JapaneseHelp();
  for (const std::string& said : {"接続できないまま " + connect + " 秒", "全体で " + total + " 秒",
                                  "本文が " + body, body + " 超は拒みます"})
    EXPECT_NE(japanese.find(said), std::string::npos) << said;
}

}  // namespace
