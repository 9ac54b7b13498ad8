// The usage path of the real binary in a real terminal.
#include <gtest/gtest.h>

#include <string>

#include "e2e/tmux_session.h"

namespace kandrel {
namespace {

TEST(UsageInTerminal, BannerAndUsageStayOnScreenAndNothingGoesToStandardOutput) {
  e2e::TmuxSession tmux;
  const test_support::TempFolder& folder = tmux.Folder();
  tmux.Start(std::string(KANDREL_BINARY) + " >" + folder.Host("out") + " 2>" + folder.Host("err"));
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
  std::string screen = tmux.Screen();
  EXPECT_EQ(screen.rfind("Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n\n"
                         "Es wurden entweder keine oder mehrere Quellnachrichten \xc3\xbc"
                         "bergeben.\nDas Programm kann nicht fortgesetzt werden.\n",
                         0),
            0u)
      << screen;
  EXPECT_EQ(folder.Read("out"), "");
  EXPECT_EQ(folder.Read("err"), "");
}

}  // namespace
}  // namespace kandrel
