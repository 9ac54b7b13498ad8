// The usage path of the real binary in a real terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/tmux_session.h"

namespace kandrel {
namespace {

TEST(UsageInTerminal, BannerAndUsageStayOnScreenAndStandardErrorSaysWhatToDo) {
  const struct {
    std::string arguments;
    std::string error;
  } cases[] = {
      {"",
       "kandrel: keine Quellnachricht angegeben. Aufruf: kandrel QUELLNACHRICHT (mehr mit "
       "kandrel --help).\n"},
      {" A.MSG B.MSG",
       "kandrel: 2 Argumente statt einer Quellnachricht. Aufruf: kandrel QUELLNACHRICHT (mehr "
       "mit kandrel --help).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    e2e::TmuxSession tmux;
    const test_support::TempFolder& folder = tmux.Folder();
    tmux.Start(std::string(KANDREL_BINARY) + c.arguments + " >" + folder.Host("out") + " 2>" +
               folder.Host("err"));
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux));
    std::string screen = tmux.Screen();
    EXPECT_EQ(
        screen.rfind("Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n\n"
                     "Es wurden entweder keine oder mehrere Quellnachrichten \xc3\xbc"
                     "bergeben.\nDas Programm kann nicht fortgesetzt werden.\n",
                     0),
        0u)
        << screen;
    EXPECT_EQ(folder.Read("out"), "");
    EXPECT_EQ(folder.Read("err"), c.error);
  }
}

// The program copied into a folder without settings, colour file or source message: a run
// that read anything would stop at the error box for the settings and wait for a key. The
// answers go to standard output, in a terminal, with no input, and with no terminal at all.
TEST(UsageInTerminal, HelpAndVersionAnswerOnStandardOutputWithOrWithoutATerminal) {
  const std::string banner =
      "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n";
  const struct {
    std::string argument;
    std::string prefix;  // how the program is started
  } cases[] = {
      {"--help", ""},
      {"--help", "setsid -w "},  // no controlling terminal
      {"--version", ""},
      {"--version", "setsid -w "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix + c.argument);
    e2e::TmuxSession tmux;
    const test_support::TempFolder& folder = tmux.Folder();
    std::filesystem::copy_file(KANDREL_BINARY, folder.Host("kandrel"));
    tmux.Start(c.prefix + folder.Host("kandrel") + " " + c.argument + " </dev/null >" +
               folder.Host("out") + " 2>" + folder.Host("err"));
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Screen();
    EXPECT_EQ(tmux.ExitStatus(), 0);
    EXPECT_EQ(folder.Read("err"), "");
    std::string expected =
        c.argument == "--help"
            ? banner + "\nAufruf: kandrel QUELLNACHRICHT\nEinstellungen: " + folder.Path() +
                  "/KANDREL.INI\nAnleitung: " KANDREL_SOURCE_DIR "/README.md\n"
            : banner + "Version 2.21\n";
    EXPECT_EQ(folder.Read("out"), expected);
    EXPECT_EQ(tmux.Screen().find("Kandrel"), std::string::npos) << "nothing drawn";
  }
}

}  // namespace
}  // namespace kandrel
