/*
 * Checks the error box by its picture on the text screen. A PictureHost supplies the scripted keys
 * and records the screen at each key wait, so a test can look at the box after it has closed. Two
 * tests set RunState and call ShowErrorBox directly; the last runs the whole program without an
 * INI file and also checks what it restores at its end.
 */
#include "driver/error_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "driver/program.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "support/program_folder.h"
#include "support/screen_reader.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
using test_support::Picture;
using test_support::PictureHost;
using test_support::PictureRow;

class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetEverything(); }
  void TearDown() override { test_support::ResetEverything(); }
  // The host keeps a pointer to the fixture's vector, so the vector must outlive it.
  void AttachPictures(std::deque<uint16_t> keys) {
    pc::Pc().Attached = std::make_unique<PictureHost>(std::move(keys), &pictures);
  }
  std::vector<Picture> pictures;
};

// The box is the longer of message and heading plus 4 columns, centred on column 40: 35 characters
// give width 39 and left edge 40 - 19 = 21. The heading has 23 characters, hence the smallest
// width of 27.
TEST_F(ErrorBoxTest, BoxSitsAtItsPlaceInItsColoursAndClosesOnAnyKey) {
  const struct {
    uint8_t code;
    int left, width;
    std::string message;
  } cases[] = {
      {RunCannotCreateMessage, 21, 39, "Fehler beim Erstellen der Nachricht"},
      {RunIniUnreadable, 20, 41, "INI-Datei konnte nicht gelesen werden"},
      {RunFileTooBig, 22, 37,
       "Datei zu gro\xE1 f\x81r diese Teilgr\x94\xE1"
       "e"},
      // Shorter than the heading: the box takes the heading's width.
      {RunFileTooLarge, 27, 27, "Datei zu gro\xE1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    // Called by hand so that each row starts from a reset screen and state.
    SetUp();
    // Two different colours, so that each cell compared below tells whether it was drawn as frame
    // or as text.
    ColFrame = 0x4F;
    ColText = 0x1E;
    std::vector<uint16_t> before = test_support::ScreenCells();
    RunState = c.code;
    pictures.clear();
    AttachPictures({0x3920});
    ShowErrorBox();
    ASSERT_EQ(pictures.size(), 1u);  // one key wait
    const Picture& shown = pictures[0];
    int right = c.left + c.width - 1;
    // A cell holds its colour in the high byte and its character in the low one: 4F is the frame
    // colour, DA the upper left corner.
    EXPECT_EQ(shown.Cell(c.left, 9), 0x4FDA);
    EXPECT_EQ(shown.Cell(right, 9), 0x4FBF);
    EXPECT_EQ(shown.Cell(c.left, 14), 0x4FC0);
    EXPECT_EQ(shown.Cell(right, 14), 0x4FD9);
    EXPECT_EQ(PictureRow(shown, 11).substr(c.left + 2, 23), "Es trat ein Fehler auf:");
    EXPECT_EQ(PictureRow(shown, 12).substr(c.left + 2, c.message.size() + 1), c.message + " ");
    EXPECT_EQ(shown.Cell(right, 12), 0x4FB3);
    EXPECT_EQ(shown.Cell(c.left + 2, 12) >> 8, 0x1E);
    EXPECT_EQ(shown.Cell(c.left + 2, 15), 0x07B1);   // the shadow below
    EXPECT_EQ(test_support::ScreenCells(), before);  // closed again after the key
    EXPECT_TRUE(pc::Pc().Keys.empty());
  }
}

TEST_F(ErrorBoxTest, ACommitStoppedHalfWaySaysTheFolderHoldsNoSeries) {
  for (uint8_t cause : {CauseDosError, CauseSeriesUnplaced}) {
    SCOPED_TRACE(int(cause));
    SetUp();
    RunState = RunCannotCreateMessage;
    NoteFailure(RunCannotCreateMessage, "C:\\POST\\KND7.MSG", cause, 5);
    pictures.clear();
    AttachPictures({0x3920});
    ShowErrorBox();
    ASSERT_EQ(pictures.size(), 1u);
    std::string rows;
    // The rows are searched together, so the test does not depend on which row the extra sentence
    // takes.
    for (int row = 9; row <= 16; ++row) {
      rows += PictureRow(pictures[0], row) + "\n";
    }
    // Tests both directions: the sentence must appear for CauseSeriesUnplaced and must be absent
    // for the plain DOS error.
    EXPECT_EQ(rows.find("Im Ordner ist keine Serie importierbar.") != std::string::npos,
              cause == CauseSeriesUnplaced)
        << rows;
  }
}

TEST_F(ErrorBoxTest, RunWithoutSettingsShowsCode1BelowTheBannerAndRestoresAtTheEnd) {
  test_support::ProgramFolder folder;
  // Shape and vector are set or noted before the run, to be compared after it; 23h is the DOS
  // Ctrl-C interrupt.
  pc::SetCursorShape(0x0607);
  pc::InterruptHandler original23 = pc::GetVector(0x23);
  AttachPictures({0x2E03, 0x011B});  // Ctrl-C is only a key: it closes the box, no more
  pc::Pc().Arguments = {"P:\\QUELLE.MSG"};
  EXPECT_EQ(RunProgram(), 0);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(PictureRow(pictures[0], 12).substr(22, 37), "INI-Datei konnte nicht gelesen werden");
  EXPECT_EQ(PictureRow(pictures[0], 0).substr(0, 13), "Kandrel v2.21");
  // The box came with the cursor below the banner; the line after the run stands there.
  EXPECT_EQ(pc::GetCursor(0).Row, 2);
  EXPECT_EQ(pc::Pc().ConsoleLines.at(1),
            "INI-Datei konnte nicht gelesen werden: P:\\KANDREL.INI (Datei nicht gefunden).");
  EXPECT_EQ(pc::GetCursor(0).Column, 0);
  EXPECT_EQ(pc::GetCursor(0).Shape, 0x0607);
  EXPECT_EQ(pc::GetVector(0x23), original23);
}

}  // namespace
}  // namespace kandrel
