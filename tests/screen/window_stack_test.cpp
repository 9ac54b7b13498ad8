/*
 * Checks text output, frames, shadows and the stack of boxes against a page filled with a known
 * pattern. OpenBox saves the cells it will cover and makes the new box current, WriteAt then
 * counts from that box's corner, and PopWindow puts the cells back and returns to the window
 * before. Tests therefore compare the page with the picture taken in SetUp, or with one taken
 * between two boxes.
 */
#include "screen/window_stack.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc.h"
#include "support/screen_reader.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
using test_support::CellAt;
using test_support::ScreenCells;

// Every cell of the page and the rows after it get a distinct word, so that any cell a box
// fails to restore shows.
class WindowStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetMachine();
    ResetWindowStack();
    // 30 rows instead of the visible 25, so that a write running off the bottom of the page is
    // noticed too.
    for (int i = 0; i < 80 * 30; ++i) {
      pc::Pc().WriteWord(0xB800, static_cast<uint16_t>(i * 2), static_cast<uint16_t>(0x1000 + i));
    }
    // Taken after the fill, since Changed and the restore checks compare against it.
    before = AllCells();
  }
  void TearDown() override { ResetWindowStack(); }

  /// The visible page and five rows after it.
  static std::vector<uint16_t> AllCells() {
    std::vector<uint16_t> cells;
    for (int i = 0; i < 80 * 30; ++i) {
      cells.push_back(pc::Pc().ReadWord(0xB800, static_cast<uint16_t>(i * 2)));
    }
    return cells;
  }
  static bool IsShadow(int column, int row) { return CellAt(column, row) == 0x07B1; }
  /// Cells changed against the start picture, as (column, row) pairs.
  std::vector<std::pair<int, int>> Changed() const {
    std::vector<std::pair<int, int>> changed;
    std::vector<uint16_t> now = AllCells();
    for (int i = 0; i < 80 * 30; ++i) {
      if (now[i] != before[i]) {
        // Turns the cell index back into a place: 85 becomes column 5, row 1.
        changed.emplace_back(i % 80, i / 80);
      }
    }
    return changed;
  }

  std::vector<uint16_t> before;
};

TEST_F(WindowStackTest, PopWithNoBoxOpenChangesNothing) {
  PopWindow();
  EXPECT_EQ(CurrentWindow, &ScreenWindow);
  EXPECT_EQ(AllCells(), before);
}

TEST_F(WindowStackTest, WriteAtClipsToTheScreen) {
  // At column 79 the second character is dropped and does not wrap to row 1; column 80, row 25 and
  // an empty text write nothing.
  const struct {
    int column, row, length;
    std::vector<std::pair<int, int>> changed;
  } cases[] = {
      {79, 0, 2, {{79, 0}}},
      {80, 0, 2, {}},
      {0, 25, 2, {}},
      {0, 3, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    // Fills the page anew, so that Changed reports the cells of this case alone.
    SetUp();
    WriteAt(static_cast<uint8_t>(c.column), static_cast<uint8_t>(c.row), 0x1E,
            ShortText<255>(std::string(c.length, 'x')));
    EXPECT_EQ(Changed(), c.changed);
  }
  SetUp();
  std::string hundred;
  for (int i = 0; i < 100; ++i) {
    hundred += static_cast<char>('0' + i % 10);
  }
  WriteAt(0, 4, 0x2F, ShortText<255>(hundred));
  EXPECT_EQ(Changed().size(), 80u);
  // The last character that fits is number 79, and 79 % 10 gives '9'; the other 20 must not run on
  // into row 5.
  EXPECT_EQ(CellAt(79, 4), 0x2F00 | '9');
  EXPECT_EQ(CellAt(0, 5), before[5 * 80]);
}

TEST_F(WindowStackTest, NoticeSizedBoxFrameShadowAndSavedRectangle) {
  // The box is centred: 40 - 44 / 2 = 18 and (25 - 7) / 2 = 9. The saved rectangle is 46 by 8, two
  // columns and one row more than the box, to take in the shadow.
  OpenBox(44, 7, 0x70, FrameSingle);
  ASSERT_NE(CurrentWindow, &ScreenWindow);
  EXPECT_EQ(CurrentWindow->Left, 18);
  EXPECT_EQ(CurrentWindow->Top, 9);
  EXPECT_EQ(CurrentWindow->Width, 46);
  EXPECT_EQ(CurrentWindow->Height, 8);
  EXPECT_EQ(CellAt(18, 9), 0x70DA);
  EXPECT_EQ(CellAt(61, 9), 0x70BF);
  EXPECT_EQ(CellAt(18, 15), 0x70C0);
  EXPECT_EQ(CellAt(61, 15), 0x70D9);
  EXPECT_EQ(CellAt(30, 9), 0x70C4);
  EXPECT_EQ(CellAt(18, 12), 0x70B3);
  EXPECT_EQ(CellAt(40, 12), 0x7020);  // the inside is cleared in the frame's attribute
  for (int row = 9; row <= 16; ++row) {
    for (int column = 18; column <= 63; ++column) {
      // The shadow is shifted two columns right and one row down, so the corner cells at 62 and 63
      // in row 9 and at 18 and 19 in row 16 are saved but not drawn on.
      bool rightShadow = (column == 62 || column == 63) && row >= 10 && row <= 15;
      bool bottomShadow = row == 16 && column >= 20;
      bool frame = column <= 61 && row <= 15;
      SCOPED_TRACE(testing::Message() << column << "," << row);
      if (rightShadow || bottomShadow) {
        EXPECT_TRUE(IsShadow(column, row));
      } else if (!frame) {
        EXPECT_EQ(CellAt(column, row), before[row * 80 + column]);  // left as it was
      }
    }
  }
  // A change outside the saved rectangle could not be undone by PopWindow.
  for (auto [column, row] : Changed()) {
    EXPECT_TRUE(column >= 18 && column <= 63 && row >= 9 && row <= 16) << column << "," << row;
  }
  PopWindow();
  EXPECT_EQ(AllCells(), before);
  EXPECT_EQ(CurrentWindow, &ScreenWindow);
}

TEST_F(WindowStackTest, FullWidthBoxWrapsItsSavedCellsIntoTheNextRows) {
  // The saved rectangle is 82 columns wide here, and its columns 80 and 81 are in memory columns 0
  // and 1 of the next row. Row 17 lies below the rectangle, so its first two cells come back only
  // through this wrap from row 16.
  OpenBox(80, 8, 0x70, FrameSingle);
  EXPECT_EQ(CellAt(0, 8), 0x70DA);
  EXPECT_EQ(CellAt(79, 15), 0x70D9);
  // No right shadow: column 80 is off the screen, so nothing wraps onto the next rows.
  EXPECT_EQ(CellAt(0, 17), before[17 * 80]);
  EXPECT_EQ(CellAt(0, 16), before[16 * 80]);
  EXPECT_EQ(CellAt(1, 16), before[16 * 80 + 1]);
  for (int column = 2; column <= 79; ++column) {
    EXPECT_TRUE(IsShadow(column, 16)) << column;
  }
  // Something else lands in the wrapped cells while the box is open; closing gives them back.
  for (int row = 9; row <= 17; ++row) {
    pc::Pc().WriteWord(0xB800, static_cast<uint16_t>(row * 160), 0x4141);
    pc::Pc().WriteWord(0xB800, static_cast<uint16_t>(row * 160 + 2), 0x4141);
  }
  PopWindow();
  EXPECT_EQ(AllCells(), before);
}

TEST_F(WindowStackTest, WholeScreenBoxHasNoShadowAndRestoresEverything) {
  // Row 25 is off the screen, so there is no room for a bottom shadow either, and the pattern rows
  // below must stay untouched.
  OpenBox(80, 25, 0x70, FrameSingle);
  for (auto [column, row] : Changed()) {
    EXPECT_LT(row, 25) << column << "," << row;
  }
  EXPECT_EQ(CellAt(79, 24), 0x70D9);
  PopWindow();
  EXPECT_EQ(AllCells(), before);
}

TEST_F(WindowStackTest, OverlappingBoxesCloseInReverse) {
  OpenBox(44, 7, 0x70, FrameSingle);
  // The first PopWindow must bring back this picture, with box A and its shadow, and not the empty
  // page.
  std::vector<uint16_t> withA = AllCells();
  OpenBox(67, 4, 0x30, FrameSingle);
  WriteAt(1, 1, 0x30, "inside B");
  // Half the width is rounded down before it is taken from 40: 40 - 33 = 7.
  EXPECT_EQ(CellAt(8, 11), 0x3000 | 'i');  // relative to B's corner at 7, 10
  PopWindow();
  EXPECT_EQ(AllCells(), withA);
  PopWindow();
  EXPECT_EQ(AllCells(), before);
}

TEST_F(WindowStackTest, FramesOfHeightOneAndTwo) {
  // Height counts both lines, so a frame of two from row 2 has its bottom line in row 3 and no
  // sides.
  DrawFrame(10, 2, 5, 2, 0x17, FrameDouble);
  EXPECT_EQ(CellAt(10, 2), 0x17C9);
  EXPECT_EQ(CellAt(10, 3), 0x17C8);
  EXPECT_EQ(CellAt(14, 3), 0x17BC);
  EXPECT_EQ(CellAt(10, 4), before[4 * 80 + 10]);
  DrawFrame(20, 6, 4, 1, 0x17, FrameSingle);
  EXPECT_EQ(CellAt(20, 6), 0x17C0);  // only the bottom line shows
  EXPECT_EQ(CellAt(23, 6), 0x17D9);
  EXPECT_EQ(CellAt(20, 7), before[7 * 80 + 20]);
}

TEST_F(WindowStackTest, MonochromeAdapterWritesIntoItsOwnSegment) {
  pc::Pc().CrtPort = 0x3B4;
  // VideoSegment is a stored value, so SelectVideoSegment has to run after each change of CrtPort
  // before anything is written.
  SelectVideoSegment();
  EXPECT_EQ(VideoSegment, 0xB000);
  WriteAt(0, 0, 0x07, "m");
  EXPECT_EQ(pc::Pc().ReadWord(0xB000, 0), 0x0700 | 'm');
  EXPECT_EQ(CellAt(0, 0), before[0]);
  pc::Pc().CrtPort = 0x3D4;
  SelectVideoSegment();
  EXPECT_EQ(VideoSegment, 0xB800);
}

TEST_F(WindowStackTest, ActivePageOffsetMovesEveryCell) {
  // The page offset is taken into account at the write itself: the first cell lands at 0x1000, and
  // offset 0 keeps its pattern word.
  pc::Pc().PageOffset = 0x1000;
  WriteAt(0, 0, 0x07, "p");
  EXPECT_EQ(pc::Pc().ReadWord(0xB800, 0x1000), 0x0700 | 'p');
  EXPECT_EQ(CellAt(0, 0), before[0]);
}

}  // namespace
}  // namespace kandrel
