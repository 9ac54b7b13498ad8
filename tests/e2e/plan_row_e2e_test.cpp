// The send dialog's plan row in a real terminal: it follows each key typed into the
// split-size field and each change of encoding, on row 14 below the encoding boxes.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

// Checks that the dialog's plan row follows the input before anything is confirmed. SetUp puts the
// program, its settings and a 100000-byte file into the session's folder and leaves the send
// dialog open. The test then sends one chain of keys in which each edit starts from the split size
// and encoding the previous one left, so steps cannot be moved or dropped singly.
// PlanRowStartingWith polls the pane between edits, since the redraw comes some time after the
// key.
class PlanRowInTerminal : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, Folder().Host("kandrel"));
    Folder().MakeFolder("AUTOEXEC");
    Folder().Write("files/TEST.ZIP", std::string(100000, 'z'));
    Folder().Write("QUELLE.MSG", "EMP: Erika\r\nBET: Daten\r\n\r\n");
    Folder().Write("KANDREL.INI",
                   "MAXSIZE=16000\r\nSOURCEDIR=" + e2e::DosFolder(Folder().Host("files")) + "\r\n");
    tmux_.Start(Folder().Host("kandrel") + " " + Folder().Host("QUELLE.MSG"));
    ASSERT_TRUE(tmux_.WaitForText("TEST.ZIP")) << tmux_.Screen();
    tmux_.SendText("t");
    tmux_.SendKeys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  }

  const test_support::TempFolder& Folder() const { return tmux_.Folder(); }

  /// Row 14 of the screen, once it begins with `start` (and is not `other`).
  std::string PlanRowStartingWith(const std::string& start, const std::string& other = "") {
    std::string row;
    bool shown = tmux_.WaitForScreen([&](const std::string& screen) {
      std::vector<std::string> lines = e2e::ScreenLines(screen);
      // The index counts from zero, so this is the fifteenth line; a shorter screen gives an empty
      // row, which cannot match, and the wait goes on.
      row = lines.size() > 14 ? lines[14] : "";
      return row.rfind("\xe2\x94\x82 " + start, 0) == 0 &&
             (other.empty() || row.find(other) == std::string::npos);
    });
    EXPECT_TRUE(shown) << "row 14: " << row;
    return shown ? row : "";
  }

  e2e::TmuxSession tmux_;
};

TEST_F(PlanRowInTerminal, FollowsEachSplitSizeKeyAndEachEncoding) {
  const std::string uuAt1600 = "93 Nachrichten, je bis 1.623 Bytes, zusammen 150.338 Bytes";
  EXPECT_NE(PlanRowStartingWith("9 Nachrichten, je bis 16.0"), "");
  tmux_.SendKeys({"M-s", "BSpace"});  // 1600
  EXPECT_NE(PlanRowStartingWith("93 Nachrichten, je bis 1.6"), "");
  tmux_.SendKeys({"BSpace"});  // 160
  // The literal is split because \x takes in all hex digits that follow and would swallow the e.
  EXPECT_NE(PlanRowStartingWith("Teilgr\xc3\xb6\xc3\x9f"
                                "e zu klein, mindestens 188"),
            "");
  tmux_.SendKeys({"BSpace"});  // 16
  EXPECT_NE(PlanRowStartingWith("Teilgr\xc3\xb6\xc3\x9f"
                                "e zu klein, mindestens 188"),
            "");
  tmux_.SendText("0");  // 160
  tmux_.SendText("0");  // 1600
  EXPECT_NE(PlanRowStartingWith("93 Nachrichten, je bis 1.6"), "");
  tmux_.SendKeys({"M-u"});  // UUencode at 1600
  EXPECT_NE(PlanRowStartingWith(uuAt1600), "");
  tmux_.SendText(" ");  // a blank on the UUencode box changes nothing
  // 1600 loses three digits and leaves 1; typing 600 behind it later restores 1600.
  tmux_.SendKeys({"M-s", "End", "BSpace", "BSpace", "BSpace"});  // 1: UUencode needs 143
  EXPECT_NE(PlanRowStartingWith("Teilgr\xc3\xb6\xc3\x9f"
                                "e zu klein, mindestens 143"),
            "");
  tmux_.SendText("600");
  EXPECT_NE(PlanRowStartingWith(uuAt1600), "");
  tmux_.SendKeys({"M-a"});
  // Both encodings give a row beginning with these words at 1600, so the UUencode row is passed as
  // `other` to keep it from matching before the redraw.
  EXPECT_NE(PlanRowStartingWith("93 Nachrichten, je bis 1.6", uuAt1600), "");
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
}

}  // namespace
}  // namespace kandrel
