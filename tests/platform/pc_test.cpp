/*
 * Tests a simulated PC that is reached through Pc() and holds video memory, BIOS words, cursor,
 * key queue, break vectors and clock. ResetMachine restores the start state and can attach a Host,
 * whose Poll and Idle calls may queue keys while ReadKey waits. ConsoleWrite leaves its output in
 * two places that the tests compare: the cells in VideoRam and the text in ConsoleLines. A break
 * signal is only noted at first; the next key test or idle call delivers it through vector 1Bh and
 * then 23h, where the original 23h handler ends the program with ProgramBreak. The fixture resets
 * the machine before and after each test, so keys, vectors and screen contents do not carry over.
 */
#include "platform/pc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace kandrel::platform::pc {
namespace {

// Real-mode segments: an address is segment * 16 + offset, so Colour begins 8000h bytes above Mono
// and both lie in the 64 KB that start at B0000h.
constexpr uint16_t Colour = 0xB800;
constexpr uint16_t Mono = 0xB000;

class PcMachine : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(); }
  void TearDown() override { ResetMachine(); }

  // A row is 80 cells of two bytes, hence 160: column 5 in row 22 is at 22 * 160 + 10 = 3530. The
  // page is a byte offset, not a page number.
  static uint16_t Cell(int column, int row, uint16_t segment = Colour, uint16_t page = 0) {
    return Pc().ReadWord(segment, static_cast<uint16_t>(page + row * 160 + column * 2));
  }
  /// The characters of a screen row without trailing blanks.
  static std::string RowText(int row, uint16_t segment = Colour, uint16_t page = 0) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
      text += static_cast<char>(Cell(column, row, segment, page) & 0xFF);
    }
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // the empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

// The fields are first given values that differ from the start state, so one that the reset
// forgets shows up below.
TEST_F(PcMachine, ResetGivesTheStartState) {
  Pc().VideoMode = 0x13;
  Pc().CrtPort = 0x3B4;
  Pc().PageOffset = 0x1000;
  Pc().BlinkEnabled = false;
  Pc().CursorShape = 0x2000;
  Pc().CursorColumn = 5;
  Pc().Keys.push_back(0x1C0D);
  Pc().Arguments = {"X"};
  Pc().ProgramPath = "C:\\X.EXE";
  Pc().Vector23 = nullptr;
  Pc().WriteWord(Colour, 0, 0x1F41);
  ConsoleWrite("abc\r\n");

  ResetMachine();
  const auto& machine = Pc();
  EXPECT_EQ(machine.VideoMode, 3);
  EXPECT_EQ(machine.CrtPort, 0x3D4);
  EXPECT_EQ(machine.PageOffset, 0);
  EXPECT_TRUE(machine.BlinkEnabled);
  EXPECT_EQ(machine.CursorShape, 0x0607);
  EXPECT_EQ(machine.CursorColumn, 0);
  EXPECT_EQ(machine.CursorRow, 0);
  EXPECT_TRUE(machine.Keys.empty());
  EXPECT_TRUE(machine.Arguments.empty());
  EXPECT_EQ(machine.ProgramPath, "");
  EXPECT_TRUE(machine.ConsoleLines.empty());
  EXPECT_FALSE(machine.FixedTime.has_value());
  EXPECT_EQ(GetVector(0x1B), &OriginalBreakHandler1B);
  EXPECT_EQ(GetVector(0x23), &OriginalBreakHandler23);
  EXPECT_EQ(machine.VideoRam.size(), VideoBytes);
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      // 0720h is an empty cell: the low byte 20h is the blank, the high byte 07h the attribute
      // light grey on black.
      ASSERT_EQ(Cell(column, row), 0x0720) << column << "," << row;
    }
  }
}

TEST_F(PcMachine, VideoWordsAreLinearInsideTheSixtyFourKilobyteWindow) {
  struct Case {
    const char* What;
    uint16_t WriteSegment, WriteOffset, ReadSegment, ReadOffset;
    // The address less B0000h, cut to 16 bits. B900:0010 and B800:1010 are both B9010h and so
    // index 9010h, while B800:8000 is C0000h, which wraps to index 0.
    uint32_t RamIndex;
  };
  const Case cases[] = {
      {"first cell of the colour page", Colour, 0, Colour, 0, 0x8000},
      {"first cell of the monochrome page", Mono, 0, Mono, 0, 0x0000},
      {"past column 79 is the next row", Colour, 79 * 2 + 2, Colour, 160, 0x80A0},
      {"past row 24 follows the page", Colour, 25 * 160, Colour, 4000, 0x8FA0},
      {"segment and offset form one address", 0xB900, 0x10, Colour, 0x1010, 0x9010},
      {"the colour page's end wraps to the window's start", Colour, 0x8000, Mono, 0, 0x0000},
      {"the last word of the window", Mono, 0xFFFE, Colour, 0x7FFE, 0xFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ResetMachine();
    Pc().WriteWord(c.WriteSegment, c.WriteOffset, 0x1E41);
    EXPECT_EQ(Pc().ReadWord(c.ReadSegment, c.ReadOffset), 0x1E41);
    EXPECT_EQ(Pc().VideoRam[c.RamIndex], 0x41);  // character byte first
    EXPECT_EQ(Pc().VideoRam[c.RamIndex + 1], 0x1E);
  }
}

// The two bytes of the word part here: the low one stays at FFFFh and the high one goes to 0.
// Reading must wrap in the same way, or it would run past the window.
TEST_F(PcMachine, WordAtTheLastByteWrapsToTheFirst) {
  Pc().WriteWord(Mono, 0xFFFF, 0x7F42);
  EXPECT_EQ(Pc().VideoRam[0xFFFF], 0x42);
  EXPECT_EQ(Pc().VideoRam[0x0000], 0x7F);
  EXPECT_EQ(Pc().ReadWord(Mono, 0xFFFF), 0x7F42);
}

TEST_F(PcMachine, BiosWordsChooseTheDisplayedSegmentAndPage) {
  EXPECT_EQ(ReadBiosWord(BiosCrtPort), 0x3D4);
  EXPECT_EQ(ReadBiosWord(BiosPageOffset), 0);
  EXPECT_EQ(Pc().DisplaySegment(), Colour);
  WriteBiosWord(BiosCrtPort, 0x3B4);
  EXPECT_EQ(Pc().DisplaySegment(), Mono);
  // 3D5h gives the colour segment as well, so the choice is not a plain comparison with 3D4h.
  WriteBiosWord(BiosCrtPort, 0x3D5);
  EXPECT_EQ(Pc().DisplaySegment(), Colour);
  WriteBiosWord(BiosPageOffset, 0x1000);
  EXPECT_EQ(Pc().PageOffset, 0x1000);
  EXPECT_EQ(ReadBiosWord(BiosPageOffset), 0x1000);
}

TEST_F(PcMachine, ConsoleWritesAtTheCursorWithAttributeSeven) {
  // The cell begins as an X with attribute 1Fh, to show that ConsoleWrite replaces the attribute
  // too and does not write in the colours it finds.
  Pc().WriteWord(Colour, 0, 0x1F58);
  ConsoleWrite("AB\r\nC");
  EXPECT_EQ(Cell(0, 0), 0x0741);
  EXPECT_EQ(Cell(1, 0), 0x0742);
  EXPECT_EQ(Cell(0, 1), 0x0743);
  EXPECT_EQ(GetCursor(0).Column, 1);
  EXPECT_EQ(GetCursor(0).Row, 1);
  // "C" is listed although no line end has followed it: the line being written is already part of
  // ConsoleLines.
  const std::vector<std::string> lines = {"AB", "C"};
  EXPECT_EQ(Pc().ConsoleLines, lines);
}

TEST_F(PcMachine, ConsoleCarriageReturnAndLineFeedActAsATeletype) {
  struct Case {
    const char* What;
    std::string Text;
    std::vector<std::string> Rows;  // rows 0.. as the screen shows them
    // A closing line end moves the cursor but adds no line: the banner case leaves the cursor in
    // row 4, with four lines noted.
    std::vector<std::string> Lines;
    // Where the cursor ends. In "ab\ncd" the line feed only moves down, so c lands in column 2 and
    // the cursor stops at 4; in "a\tb" the tab goes from column 1 to 8, b is written there, and 9
    // follows.
    uint8_t Column, Row;
  };
  const Case cases[] = {
      {"banner, empty line, two lines",
       "Kopf\r\n\r\nEins\r\nZwei\r\n",
       {"Kopf", "", "Eins", "Zwei", ""},
       {"Kopf", "", "Eins", "Zwei"},
       0,
       4},
      {"carriage return overwrites", "abc\rX", {"Xbc"}, {"Xbc"}, 1, 0},
      {"line feed alone keeps the column", "ab\ncd", {"ab", "  cd"}, {"ab", "  cd"}, 4, 1},
      {"tab goes to the next eighth column", "a\tb", {"a       b"}, {"a       b"}, 9, 0},
      {"backspace steps back", "ab\bX", {"aX"}, {"aX"}, 2, 0},
      {"code page 437 bytes are written as they are", "\x84\x01", {"\x84\x01"}, {"\x84\x01"}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ResetMachine();
    ConsoleWrite(c.Text);
    for (size_t row = 0; row < c.Rows.size(); ++row) {
      EXPECT_EQ(RowText(static_cast<int>(row)), c.Rows[row]) << "row " << row;
    }
    EXPECT_EQ(Pc().ConsoleLines, c.Lines);
    EXPECT_EQ(GetCursor(0).Column, c.Column);
    EXPECT_EQ(GetCursor(0).Row, c.Row);
  }
}

TEST_F(PcMachine, ConsoleWrapsAtColumnEighty) {
  // Index 79 is the last cell of row 0 and index 80 the first of row 1; the remaining characters
  // put the cursor at 85 - 80 = 5.
  std::string text(85, 'x');
  text[79] = 'E';
  text[80] = 'N';
  ConsoleWrite(text);
  EXPECT_EQ(Cell(79, 0), 0x0745);
  EXPECT_EQ(Cell(0, 1), 0x074E);
  EXPECT_EQ(GetCursor(0).Column, 5);
  EXPECT_EQ(GetCursor(0).Row, 1);
  ASSERT_EQ(Pc().ConsoleLines.size(), 2u);
  EXPECT_EQ(Pc().ConsoleLines[0], text.substr(0, 80));
  EXPECT_EQ(Pc().ConsoleLines[1], text.substr(80));
  EXPECT_EQ(Pc().ConsoleWrapped, std::vector<size_t>{1});
}

// Only a wrap at the right edge makes a line go on from the one before: a line end, a line
// that ends exactly at the edge, and a cursor moved elsewhere start lines of their own.
TEST_F(PcMachine, ConsoleNotesWhichLinesGoOnFromTheOneBefore) {
  ConsoleWrite("Banner\r\n");
  ConsoleWrite(std::string(80, 'a') + "\r\n");  // the edge reached, then the line end
  ConsoleWrite(std::string(81, 'b'));
  SetCursorPosition(0, 0, 10);
  ConsoleWrite("c\r\n");
  ASSERT_EQ(Pc().ConsoleLines.size(), 6u);
  EXPECT_EQ(Pc().ConsoleLines[2], "");
  EXPECT_EQ(Pc().ConsoleLines[4], "b");
  EXPECT_EQ(Pc().ConsoleWrapped, (std::vector<size_t>{2, 4}));
}

TEST_F(PcMachine, ConsoleScrollsThePageUpAtTheBottom) {
  // A Z in column 5 of the bottom row, beyond what "L24" overwrites there.
  Pc().WriteWord(Colour, 24 * 160 + 10, 0x1F5A);
  for (int i = 0; i < 26; ++i) {
    ConsoleWrite("L" + std::to_string(i) + "\r\n");
  }
  // L24 is the first text in the bottom row. Its line end and that of L25 scroll once each, so L0
  // and L1 are gone from the screen and L24 has moved from row 24 to 22.
  EXPECT_EQ(RowText(0), "L2");
  EXPECT_EQ(RowText(22), "L24  Z");  // an untouched cell moves up with its row
  EXPECT_EQ(Cell(5, 22), 0x1F5A);
  EXPECT_EQ(RowText(23), "L25");
  for (int column = 0; column < 80; ++column) {
    ASSERT_EQ(Cell(column, 24), 0x0720) << column;
  }
  EXPECT_EQ(GetCursor(0).Row, 24);
  EXPECT_EQ(GetCursor(0).Column, 0);
  // The text keeps all 26 lines, also the two that have left the screen.
  EXPECT_EQ(Pc().ConsoleLines.size(), 26u);
  EXPECT_EQ(Pc().ConsoleLines.front(), "L0");
  // The cells after the page are not part of the scroll.
  EXPECT_EQ(Cell(0, 25), 0x0000);
}

TEST_F(PcMachine, ConsoleUsesTheActivePageOfTheDisplayedAdapter) {
  WriteBiosWord(BiosCrtPort, 0x3B4);
  WriteBiosWord(BiosPageOffset, 0x1000);
  // Both BIOS words are changed after the reset, so this also shows that ConsoleWrite looks up
  // segment and page when it writes.
  ConsoleWrite("M");
  EXPECT_EQ(Pc().ReadWord(Mono, 0x1000), 0x074D);
  EXPECT_NE(Cell(0, 0), 0x074D);
  EXPECT_NE(Cell(0, 0, Mono), 0x074D);
}

TEST_F(PcMachine, CursorServicesKeepShapeAndPositionOfPageZero) {
  SetCursorShape(0x2000);
  // The order is page, column, row.
  SetCursorPosition(0, 10, 5);
  CursorInfo cursor = GetCursor(0);
  EXPECT_EQ(cursor.Shape, 0x2000);
  EXPECT_EQ(cursor.Column, 10);
  EXPECT_EQ(cursor.Row, 5);
  SetCursorPosition(1, 3, 3);  // another page: the cursor of page 0 stays
  EXPECT_EQ(GetCursor(0).Column, 10);
  EXPECT_EQ(GetCursor(0).Row, 5);
  ConsoleWrite("Q");
  EXPECT_EQ(Cell(10, 5), 0x0751);
  EXPECT_EQ(GetCursor(0).Column, 11);
}

TEST_F(PcMachine, SetVideoModeClearsThePageAndHomesTheCursor) {
  EXPECT_EQ(GetVideoMode(), 3);
  Pc().VideoMode = 0x12;
  EXPECT_EQ(GetVideoMode(), 0x12);
  // Byte 200 is row 1, column 20: 160 for the first row and 40 for twenty cells.
  Pc().WriteWord(Colour, 200, 0x4E41);
  SetCursorPosition(0, 40, 20);
  SetVideoMode(3);
  EXPECT_EQ(GetVideoMode(), 3);
  EXPECT_EQ(Cell(20, 1), 0x0720);
  EXPECT_EQ(GetCursor(0).Column, 0);
  EXPECT_EQ(GetCursor(0).Row, 0);
}

TEST_F(PcMachine, BlinkIntensityChoosesBrightBackgrounds) {
  // 0 lets the top attribute bit choose bright backgrounds, 1 lets it blink.
  SetBlinkIntensity(0);
  EXPECT_FALSE(Pc().BlinkEnabled);
  SetBlinkIntensity(1);
  EXPECT_TRUE(Pc().BlinkEnabled);
}

TEST_F(PcMachine, KeyWaitingShowsTheNextKeyAndReadKeyTakesIt) {
  // Key words as the BIOS gives them, scan code in the high byte and character in the low one:
  // 1C0Dh is Enter, 011Bh is Escape.
  ScriptKeys({0x1C0D, 0x011B});
  ASSERT_TRUE(KeyWaiting().has_value());
  EXPECT_EQ(*KeyWaiting(), 0x1C0D);
  EXPECT_EQ(*KeyWaiting(), 0x1C0D);  // not removed
  EXPECT_EQ(ReadKey(), 0x1C0D);
  EXPECT_EQ(ReadKey(), 0x011B);
  EXPECT_FALSE(KeyWaiting().has_value());
}

// An empty script can never bring another key, so waiting would hang the test run. The exception
// ends it instead, from ReadKey as well as from IdleCall.
TEST_F(PcMachine, HeadlessWaitForAMissingKeyFailsAtOnce) {
  ScriptKeys({0x3920});
  EXPECT_EQ(ReadKey(), 0x3920);
  EXPECT_THROW(ReadKey(), KeyScriptExhausted);
  EXPECT_THROW(IdleCall(), KeyScriptExhausted);
  try {
    IdleCall();
    FAIL() << "no exception";
  } catch (const KeyScriptExhausted& e) {
    EXPECT_STREQ(e.what(), "the program waits for a key, but the key script is used up");
  }
  // Without any host the wait fails just the same instead of spinning.
  Pc().Attached.reset();
  EXPECT_THROW(ReadKey(), KeyScriptExhausted);
}

// A host whose keys arrive only after a few idle calls, and one key from its first poll.
class CountingHost : public Host {
 public:
  int Idles = 0;
  int Polls = 0;
  int IdlesBeforeKey = 3;
  std::optional<uint16_t> PollKey;
  void Idle(Machine& machine) override {
    // Compared with ==, so that just one key is queued, however often Idle is called afterwards.
    if (++Idles == IdlesBeforeKey) {
      machine.Keys.push_back(0x1E61);
    }
  }
  void Poll(Machine& machine) override {
    ++Polls;
    if (PollKey) {
      machine.Keys.push_back(*PollKey);
      // Cleared after use, so that a later poll does not bring the key again.
      PollKey.reset();
    }
  }
};

TEST_F(PcMachine, ReadKeyGivesTheHostItsIdleCallsUntilAKeyComes) {
  auto host = std::make_unique<CountingHost>();
  // The machine takes the host over below; this reference reaches the counters for as long as the
  // machine holds it.
  CountingHost& counting = *host;
  ResetMachine(std::move(host));
  EXPECT_EQ(ReadKey(), 0x1E61);
  EXPECT_EQ(counting.Idles, 3);
  // The third idle call queues the key, and ReadKey finds it in the queue without a fourth poll.
  EXPECT_EQ(counting.Polls, 3);  // one look before each idle call
}

TEST_F(PcMachine, KeyWaitingPollsTheHostOnlyWhenTheQueueIsEmpty) {
  auto host = std::make_unique<CountingHost>();
  host->PollKey = 0x4800;
  CountingHost& counting = *host;
  ResetMachine(std::move(host));
  ASSERT_TRUE(KeyWaiting().has_value());
  // The first KeyWaiting found the queue empty and polled, which brought the key. This second one
  // finds it queued, so Polls stays at 1.
  EXPECT_EQ(*KeyWaiting(), 0x4800);
  EXPECT_EQ(counting.Polls, 1);
  EXPECT_EQ(counting.Idles, 0);
}

// Kept outside the fixture because the vectors take plain functions, which have no access to a
// test's members. SetUp clears it.
std::vector<std::string> calls;
void ProgramHandler1B() {
  calls.push_back("1B");
}
void ProgramHandler23() {
  calls.push_back("23");
}

class PcBreak : public PcMachine {
 protected:
  void SetUp() override {
    PcMachine::SetUp();
    calls.clear();
  }
  // Not part of SetUp: tests that leave it out run with the original handlers.
  static void InstallProgramHandlers() {
    SetVector(0x23, ProgramHandler23);
    SetVector(0x1B, ProgramHandler1B);
  }
};

TEST_F(PcBreak, VectorsHoldWhatWasSet) {
  InstallProgramHandlers();
  EXPECT_EQ(GetVector(0x1B), &ProgramHandler1B);
  EXPECT_EQ(GetVector(0x23), &ProgramHandler23);
  SetVector(0x1B, OriginalBreakHandler1B);
  EXPECT_EQ(GetVector(0x1B), &OriginalBreakHandler1B);
  EXPECT_EQ(GetVector(0x23), &ProgramHandler23);
}

TEST_F(PcBreak, WithTheOriginalHandlersTheProgramEnds) {
  EXPECT_THROW(DeliverBreak(), ProgramBreak);
}

TEST_F(PcBreak, WithTheProgramsHandlersNothingHappens) {
  InstallProgramHandlers();
  // Handlers that return let the program go on, and 1Bh runs before 23h.
  EXPECT_NO_THROW(DeliverBreak());
  const std::vector<std::string> order = {"1B", "23"};
  EXPECT_EQ(calls, order);
}

TEST_F(PcBreak, DosSeesTheBreakThroughVector23) {
  SetVector(0x1B, ProgramHandler1B);
  EXPECT_THROW(DeliverBreak(), ProgramBreak);
  // The program's 1Bh handler alone does not stop the break: the original handler at 23h still
  // throws.
  EXPECT_EQ(calls, std::vector<std::string>{"1B"});
  ResetMachine();
  SetVector(0x23, ProgramHandler23);
  EXPECT_NO_THROW(DeliverBreak());
  // The list was not cleared by ResetMachine, so "1B" is left from the first half and only "23" is
  // new.
  EXPECT_EQ(calls, (std::vector<std::string>{"1B", "23"}));
  EXPECT_FALSE(Pc().BreakPending);  // taken over by the 23h call
}

TEST_F(PcBreak, NotedSignalIsDeliveredAtTheNextKeyTestOnce) {
  InstallProgramHandlers();
  ScriptKeys({0x1C0D});
  NoteBreakSignal();
  EXPECT_EQ(KeyWaiting(), 0x1C0D);
  // Two entries are one delivery, one from each vector.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(ReadKey(), 0x1C0D);
  EXPECT_EQ(calls.size(), 2u);  // one signal, one delivery
}

TEST_F(PcBreak, NotedSignalIsDeliveredAtTheIdleCall) {
  InstallProgramHandlers();
  ScriptKeys({0x1C0D});  // so that the headless idle call does not fail
  NoteBreakSignal();
  IdleCall();
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(PcBreak, InterruptSignalWithTheOriginalHandlersEndsAWaitingProgram) {
  // The handler only notes the signal, as an exception must not leave a signal handler.
  // ProgramBreak comes later, out of ReadKey.
  auto previous = std::signal(SIGINT, [](int) { NoteBreakSignal(); });
  std::raise(SIGINT);
  std::signal(SIGINT, previous);
  ScriptKeys({0x1C0D});
  EXPECT_THROW(ReadKey(), ProgramBreak);
  EXPECT_EQ(Pc().Keys.size(), 1u);  // the key stays for whoever reads next
}

TEST_F(PcBreak, ResetForgetsANotedSignal) {
  NoteBreakSignal();
  ResetMachine();
  // The original handlers are in place, so a signal that survived the reset would make ReadKey
  // throw ProgramBreak instead of giving the key.
  ScriptKeys({0x1C0D});
  EXPECT_EQ(ReadKey(), 0x1C0D);
}

TEST_F(PcMachine, FixedClockIsReportedAsFixed) {
  Pc().FixedTime = TimeOfDay{13, 45, 7, 99};
  TimeOfDay time = GetTimeOfDay();
  EXPECT_EQ(time.Hours, 13);
  EXPECT_EQ(time.Minutes, 45);
  EXPECT_EQ(time.Seconds, 7);
  EXPECT_EQ(time.Hundredths, 99);
}

TEST_F(PcMachine, HostClockGivesAValidTimeOfDay) {
  // No FixedTime is set after the reset, so the host's clock answers, and only the ranges can be
  // checked.
  TimeOfDay time = GetTimeOfDay();
  EXPECT_LT(time.Hours, 24);
  EXPECT_LT(time.Minutes, 60);
  EXPECT_LT(time.Seconds, 60);
  EXPECT_LT(time.Hundredths, 100);
}

}  // namespace
}  // namespace kandrel::platform::pc
