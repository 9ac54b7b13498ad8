/*
 * Checks the notice box through the cells it leaves on the screen: its text, its bar of 40 cells,
 * the line for parts below and the question whether to stop. ShowNotice opens the box, and the
 * progress calls then draw into it. The dialog colours and the window stack are shared state, so
 * the fixture resets both before and after each test.
 */
#include "screen/notice_box.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"
#include "support/screen_reader.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
using test_support::CellAt;

class NoticeBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetMachine();
    ResetWindowStack();
    ResetDialogColors();
    ColFrame = 0x70;
    ColText = 0x71;
    ColHotkey = 0x7E;
  }
  void TearDown() override {
    ResetWindowStack();
    ResetDialogColors();
  }
  /// The 40 bar cells: 'F' filled, 'E' empty, '?' anything else.
  static std::string Bar() {
    // Glyph and colour are compared together: a filled cell has the hotkey colour 0x7E, an empty
    // one the text colour 0x71, so the right glyph in the wrong colour gives '?'.
    std::string bar;
    for (int column = 20; column < 60; ++column) {
      uint16_t cell = CellAt(column, 13);
      bar += cell == 0x7EB2 ? 'F' : cell == 0x71B0 ? 'E' : '?';
    }
    return bar;
  }
};

TEST_F(NoticeBoxTest, TextIsCentredAboveTheEmptyBar) {
  ShowNotice("Datei wird kodiert");
  // 18 characters and the three dots make 21, from column 29 to 49.
  EXPECT_EQ(test_support::ScreenRow(11).substr(29, 21), "Datei wird kodiert...");
  EXPECT_EQ(CellAt(29, 11), 0x7100 | 'D');
  // ShowNotice itself draws the empty bar, before the first ShowProgress.
  EXPECT_EQ(Bar(), std::string(40, 'E'));
  EXPECT_EQ(CellAt(18, 9), 0x70DA);
  PopWindow();
  EXPECT_EQ(CellAt(29, 11), 0x0720);  // the blank page as it was
}

TEST_F(NoticeBoxTest, EmptyTextShowsTheDefault) {
  ShowNotice("");
  EXPECT_EQ(test_support::ScreenRow(11).substr(29, 20), "one moment please...");
}

// The inside runs from column 19 to 60, 42 cells, so 60 characters must be cut to leave both frame
// lines standing.
TEST_F(NoticeBoxTest, LongTextStaysInsideTheFrame) {
  ShowNotice(ShortText<80>(std::string(60, 'x')));
  EXPECT_EQ(CellAt(18, 11), 0x70B3);
  EXPECT_EQ(CellAt(61, 11), 0x70B3);
  EXPECT_EQ(CellAt(19, 11), 0x7100 | 'x');
}

// The share is done * 40 / total, rounded down and held at 40: 4095 of 4096 gives 39.99 and so 39
// cells, and 5000 of 4096 would give 48 but stops at 40. A full bar therefore means that the work
// is done.
TEST_F(NoticeBoxTest, ProgressFillsTheShareTruncated) {
  const struct {
    int32_t done, total;
    int cells;
  } cases[] = {
      {0, 4096, 0}, {2048, 4096, 20}, {5000, 4096, 40}, {4095, 4096, 39},
      {1, 3, 13},   {2, 3, 26},       {99, 100, 39},    {100, 100, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
    // Each case needs a new box with an empty bar, or cells filled by the case before could be
    // counted.
    ResetWindowStack();
    ShowNotice("Datei wird kodiert");
    ShowProgress(c.done, c.total);
    EXPECT_EQ(Bar(), std::string(c.cells, 'F') + std::string(40 - c.cells, 'E'));
  }
}

TEST_F(NoticeBoxTest, ZeroTotalDrawsNothing) {
  ShowNotice("Datei wird kodiert");
  ShowProgress(2048, 4096);
  // A total of zero has no share to show; the bar must stay at the half drawn by the call before.
  ShowProgress(5, 0);
  EXPECT_EQ(Bar(), std::string(20, 'F') + std::string(20, 'E'));
}

// Keys typed while the work runs: Escape asks, J stops; N or Escape goes on; other keys
// are dropped and ask nothing. The box closes again either way.
TEST_F(NoticeBoxTest, EscapeAsksWhetherToStopAndJStops) {
  const struct {
    std::deque<uint16_t> typed;    // in the queue while the work runs
    std::deque<uint16_t> answers;  // typed while the box waits
    bool stop;
  } cases[] = {
      {{}, {}, false},
      {{0x1E61}, {}, false},
      {{0x011B}, {0x246A}, true},           // Escape, j
      {{0x1E61, 0x011B}, {0x244A}, true},   // a, Escape, J
      {{0x011B}, {0x316E}, false},          // Escape, n
      {{0x011B}, {0x1E61, 0x011B}, false},  // Escape, a key that is no answer, Escape
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.size() + c.answers.size());
    // All cases run inside one test, so the fixture is set up again by hand for each.
    SetUp();
    ShowNotice("Datei wird kodiert");
    std::vector<uint16_t> before = test_support::ScreenCells();
    std::vector<test_support::Picture> pictures;
    // The host hands out the answers while the question waits and takes a picture of the screen
    // for each, as the question is gone once StopAsked returns.
    pc::Pc().Attached = std::make_unique<test_support::PictureHost>(c.answers, &pictures);
    pc::Pc().Keys = c.typed;
    EXPECT_EQ(StopAsked(), c.stop);
    EXPECT_TRUE(pc::Pc().Keys.empty());
    EXPECT_EQ(test_support::ScreenCells(), before);
    // One picture for each answer: none when no Escape was typed, two when the first key is no
    // answer and the question goes on waiting.
    ASSERT_EQ(pictures.size(), c.answers.size());
    if (!pictures.empty()) {
      bool shown = false;
      for (int row = 0; row < 25; ++row) {
        shown =
            shown || test_support::PictureRow(pictures[0], row).find("Versand abbrechen? (J/N)") !=
                         std::string::npos;
      }
      EXPECT_TRUE(shown);
    }
  }
}

TEST_F(NoticeBoxTest, PartProgressStandsBelowTheBar) {
  ShowNotice("Datei wird kodiert");
  ShowPartProgress(12, 345);
  std::string row;
  for (int column = 18; column < 62; ++column) {
    row += static_cast<char>(CellAt(column, 14) & 0xFF);
  }
  // The spaces around the text are part of the search, so that 345 can't be the start of a longer
  // number.
  EXPECT_NE(row.find(" Teil 12 von 345 "), std::string::npos) << row;
  // The row was read from column 18 on, so a position in it plus 18 is the screen column.
  EXPECT_EQ(CellAt(18 + static_cast<int>(row.find("Teil")), 14) >> 8, 0x71);
}

}  // namespace
}  // namespace kandrel
