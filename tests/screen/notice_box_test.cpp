/*
 * Checks the notice box and its progress bar by reading cells back from the simulated screen.
 * ShowNotice opens a window with the text on row 11 and an empty bar on row 13, ShowProgress fills
 * the bar, and PopWindow brings back the page. Frame, text and hotkey get different colours, so a
 * cell drawn in the wrong one shows.
 */
#include "screen/notice_box.h"

#include <gtest/gtest.h>

#include <string>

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
    std::string bar;
    for (int column = 20; column < 60; ++column) {
      uint16_t cell = CellAt(column, 13);
      // Filled cells take the hotkey colour 7E, empty ones the text colour 71.
      bar += cell == 0x7EB2 ? 'F' : cell == 0x71B0 ? 'E' : '?';
    }
    return bar;
  }
};

TEST_F(NoticeBoxTest, TextIsCentredAboveTheEmptyBar) {
  ShowNotice("Datei wird kodiert");
  EXPECT_EQ(test_support::ScreenRow(11).substr(29, 21), "Datei wird kodiert...");
  EXPECT_EQ(CellAt(29, 11), 0x7100 | 'D');
  EXPECT_EQ(Bar(), std::string(40, 'E'));
  EXPECT_EQ(CellAt(18, 9), 0x70DA);
  PopWindow();
  EXPECT_EQ(CellAt(29, 11), 0x0720);  // the blank page as it was
}

TEST_F(NoticeBoxTest, EmptyTextShowsTheDefault) {
  ShowNotice("");
  EXPECT_EQ(test_support::ScreenRow(11).substr(29, 20), "one moment please...");
}

TEST_F(NoticeBoxTest, LongTextStaysInsideTheFrame) {
  // The frame stands in columns 18 and 61, which leaves 42 cells for the 60 characters.
  ShowNotice(ShortText<80>(std::string(60, 'x')));
  EXPECT_EQ(CellAt(18, 11), 0x70B3);
  EXPECT_EQ(CellAt(61, 11), 0x70B3);
  EXPECT_EQ(CellAt(19, 11), 0x7100 | 'x');
}

TEST_F(NoticeBoxTest, ProgressFillsTheShareTruncated) {
  // The count is 40 * done / total, rounded down and held at 40: 4095 of 4096 gives 39, 5000 of
  // 4096 gives 40.
  const struct {
    int32_t done, total;
    int cells;
  } cases[] = {
      {0, 4096, 0}, {2048, 4096, 20}, {5000, 4096, 40}, {4095, 4096, 39},
      {1, 3, 13},   {2, 3, 26},       {99, 100, 39},    {100, 100, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
    ResetWindowStack();
    ShowNotice("Datei wird kodiert");
    ShowProgress(c.done, c.total);
    EXPECT_EQ(Bar(), std::string(c.cells, 'F') + std::string(40 - c.cells, 'E'));
  }
}

TEST_F(NoticeBoxTest, ZeroTotalDrawsNothing) {
  ShowNotice("Datei wird kodiert");
  ShowProgress(2048, 4096);
  // A zero total must leave the 20 filled cells standing.
  ShowProgress(5, 0);
  EXPECT_EQ(Bar(), std::string(20, 'F') + std::string(20, 'E'));
}

}  // namespace
}  // namespace kandrel
