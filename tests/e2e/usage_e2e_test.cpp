// The usage path of the real binary in a real terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/tmux_session.h"

namespace kandrel {
namespace {

TEST(UsageInTerminal, BannerAndUsageStayOnScreenAndNothingGoesToStandardOutput) {
  e2e::TmuxSession tmux;
  const test_support::TempFolder& folder = tmux.Folder();
  tmux.Start(std::string(KANDREL_BINARY) + " >" + folder.Host("out") + " 2>" + folder.Host("err"));
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux));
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

// The program copied into a folder without settings, colour file or source message: a run
// that read anything would stop at the error box for the settings and wait for a key.
TEST(UsageInTerminal, HelpAndVersionAnswerAndEndWithoutReadingAnything) {
  const std::string banner =
      "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n";
  const struct {
    std::string argument;
    std::string expectedStart;
  } cases[] = {
      {"--help", banner + "\nAufruf: kandrel QUELLNACHRICHT\nEinstellungen: "},
      {"--version", banner + "Version 2.21\n$\n"},  // the line, then the shell's prompt
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    e2e::TmuxSession tmux;
    const test_support::TempFolder& folder = tmux.Folder();
    std::filesystem::copy_file(KANDREL_BINARY, folder.Host("kandrel"));
    tmux.Start(folder.Host("kandrel") + " " + c.argument + " >" + folder.Host("out"));
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux));  // the prompt is drawn after the exit
    std::string screen = tmux.Screen();
    EXPECT_EQ(screen.rfind(c.expectedStart, 0), 0u) << screen;
    EXPECT_EQ(screen.find("Fehler"), std::string::npos) << screen;
    EXPECT_EQ(folder.Read("out"), "");
    if (c.argument == "--help") {
      std::string settings = e2e::DosFolder(folder.Path()) + "KANDREL.INI";
      EXPECT_NE(screen.find("Einstellungen: " + settings + "\n"), std::string::npos) << screen;
      EXPECT_NE(screen.find("Anleitung: " KANDREL_SOURCE_DIR "/README.md\n"), std::string::npos)
          << screen;
    }
  }
}

}  // namespace
}  // namespace kandrel
