/*
 * Runs the dialog on a headless machine with a script of keys and judges it by the text screen,
 * the cursor and the global settings it leaves. The fixture fills the screen with a pattern and
 * sets known values; a test then either plays keys that close the dialog, or lets it run out of
 * keys, which throws and leaves its windows open to be read. In the second way the test has to pop
 * the windows itself before it opens the dialog again. An EncodingKind of EncNone afterwards means
 * cancelled. A derived fixture adds an import folder with waiting messages.
 */
#include "ui/send_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "message/chosen_file.h"
#include "message/encode_job.h"
#include "message/encoding_kind.h"
#include "message/import_folder.h"
#include "message/source_header.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"
#include "support/program_folder.h"
#include "support/screen_reader.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

constexpr uint16_t VisibleShape = 0x0607;

// Distinct colours, so that a text drawn in the wrong one shows.
constexpr uint8_t TestText = 0x71;
constexpr uint8_t TestFrame = 0x72;
constexpr uint8_t TestHotkey = 0x73;
constexpr uint8_t TestInput = 0x74;
constexpr uint8_t TestCheckbox = 0x75;
constexpr uint8_t TestPopupBox = 0x76;
constexpr uint8_t TestPopupBar = 0x07;

/// The key word a US keyboard delivers for a typed character; 00h as scan code for the
/// characters outside ASCII, as the terminal hands them on.
uint16_t TypedKey(unsigned char c) {
  // Scan codes rise by one along each row of keys, so the first code and the column are enough: d
  // is the third key of the row from 1Eh, code 20h, and gives 2064h. A capital letter has the code
  // of its key and keeps its own character, so A is 1E41h.
  static const std::string_view rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2C};
  unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
  for (int row = 0; row < 4; ++row) {
    size_t at = rows[row].find(static_cast<char>(lower));
    if (at != std::string_view::npos) {
      return static_cast<uint16_t>((firstScan[row] + at) << 8 | c);
    }
  }
  // The blank has code 39h; any other character, such as ! or an umlaut, gets 00h.
  return c == ' ' ? 0x3920 : c;
}

std::vector<uint16_t> Typed(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) {
    keys.push_back(TypedKey(static_cast<unsigned char>(c)));
  }
  return keys;
}

std::vector<uint16_t> Repeated(uint16_t key, int count) {
  return std::vector<uint16_t>(count, key);
}

std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> keys;
  for (const auto& part : parts) {
    keys.insert(keys.end(), part.begin(), part.end());
  }
  return keys;
}

uint16_t Cell(int column, int row) {
  return test_support::CellAt(column, row);
}

std::string ScreenText(int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += static_cast<char>(Cell(column + i, row) & 0xFF);
  }
  return text;
}

/// True when every cell of the run has this attribute.
bool AllInAttribute(int column, int row, int length, uint8_t attribute) {
  for (int i = 0; i < length; ++i) {
    if ((Cell(column + i, row) >> 8) != attribute) {
      return false;
    }
  }
  return true;
}

// The headless machine with a screen full of a pattern, values as the header reader leaves
// them, and the cursor hidden as it is for the whole run.
class SendDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before all else, since the windows, colours and values set below have to
    // outlast it.
    test_support::ResetEverything();
    InitWindowStack();
    // The dialog shows the cursor in the shape saved here, while the machine itself starts with it
    // hidden; a test can thus tell whether the dialog switched it on and off.
    SavedCursorShape = VisibleShape;
    pc::SetCursorShape(HiddenCursorShape);
    ColText = TestText;
    ColFrame = TestFrame;
    ColHotkey = TestHotkey;
    ColInput = TestInput;
    ColCheckbox = TestCheckbox;
    ColPopupBox = TestPopupBox;
    ColPopupBar = TestPopupBar;
    Recipient = "Erika Muster";
    Sender = "Hans Meier";
    Subject = "Urlaub - TEST.ZIP";
    MaxSize = 16000;
    DefaultCode = 2;
    // The alphabet repeats every 26 cells and a row has 80, so each row starts two letters on from
    // the one above. Anything put back in the wrong row or column therefore breaks the pattern.
    for (int offset = 0; offset < 80 * 26; ++offset) {
      pc::Pc().WriteWord(0xB800, static_cast<uint16_t>(offset * 2),
                         static_cast<uint16_t>(0x0700 | ('a' + offset % 26)));
    }
  }

  void TearDown() override {
    // RunUntilWaiting leaves the dialog and any box over it open; they are closed here before the
    // reset.
    while (CurrentWindow != &ScreenWindow) {
      PopWindow();
    }
    test_support::ResetEverything();
  }

  static void Script(const std::vector<uint16_t>& keys) {
    pc::Pc().Keys.assign(keys.begin(), keys.end());
  }

  /// Runs the dialog with keys that end it; every key is used.
  static void RunToEnd(const std::vector<uint16_t>& keys) {
    Script(keys);
    ASSERT_NO_THROW(SendDialog());
    EXPECT_TRUE(pc::Pc().Keys.empty()) << "the dialog ended before its last key";
  }

  /// Runs the dialog until the keys are used up; its boxes stay open to be looked at.
  static void RunUntilWaiting(const std::vector<uint16_t>& keys) {
    Script(keys);
    // The dialog throws when it asks for a key beyond the script, which means it has dealt with
    // the last one and drawn the result. The exception passes through SendDialog without closing a
    // window, so the caller pops one window for each box still open.
    EXPECT_THROW(SendDialog(), pc::KeyScriptExhausted) << "the dialog ended early";
  }

  static bool ScreenShowsPattern() {
    for (int offset = 0; offset < 80 * 26; ++offset) {
      if (pc::Pc().ReadWord(0xB800, static_cast<uint16_t>(offset * 2)) !=
          (0x0700 | ('a' + offset % 26))) {
        return false;
      }
    }
    return true;
  }

  static void ExpectCursorAt(int column, int row) {
    pc::CursorInfo cursor = pc::GetCursor(0);
    EXPECT_EQ(cursor.Column, column);
    EXPECT_EQ(cursor.Row, row);
  }
};

TEST_F(SendDialogTest, DrawsLabelsHotkeysFieldsAndFrame) {
  // The box spans all 80 columns from row 8, so dialog row n is screen row 8 + n.
  RunUntilWaiting({});
  // Frame on rows 8 to 15, bottom shadow on row 16 from column 2.
  EXPECT_EQ(Cell(0, 8), 0x72DA);
  EXPECT_EQ(Cell(79, 8), 0x72BF);
  EXPECT_EQ(Cell(0, 15), 0x72C0);
  EXPECT_EQ(Cell(79, 15), 0x72D9);
  EXPECT_EQ(Cell(2, 16), 0x07B1);
  EXPECT_TRUE(AllInAttribute(1, 9, 78, TestFrame)) << "row 1 stays empty";
  EXPECT_EQ(ScreenText(1, 9, 78), std::string(78, ' '));
  // Row 6 holds the plan of the run in columns 2 to 77, nothing else.
  const std::string plan(PlanRowText().View());
  EXPECT_EQ(plan.rfind("1 Nachricht, ", 0), 0u) << plan;
  EXPECT_EQ(ScreenText(1, 14, 78), " " + plan + std::string(76 - plan.size(), ' ') + " ");
  EXPECT_TRUE(AllInAttribute(2, 14, 76, TestText));

  EXPECT_EQ(ScreenText(2, 10, 10), "Empf\x84nger:");
  EXPECT_EQ(ScreenText(2, 11, 8), "Betreff:");
  EXPECT_EQ(ScreenText(2, 12, 10), "Splitting:");
  EXPECT_EQ(ScreenText(2, 13, 40), "Kodierart:  [ ]  UUEncode /  [X]  Base64");
  // The arrow takes the last column of this row, so the recipient field has 64 cells where the
  // subject has 65.
  EXPECT_EQ(Cell(77, 10), 0x7119);
  // Each value has the colour in the high byte and the character in the low one: 7345h is an E in
  // the hotkey colour. The last three are neighbours of hotkeys and must not have taken that
  // colour.
  const struct {
    int column, row;
    uint16_t cell;
  } hotkeys[] = {
      {2, 10, 0x7345},  {2, 11, 0x7342}, {2, 12, 0x7353},  {19, 13, 0x7355},
      {37, 13, 0x7361}, {3, 10, 0x716D}, {18, 13, 0x7120}, {36, 13, 0x7142},
  };
  for (const auto& h : hotkeys) {
    SCOPED_TRACE(testing::Message() << h.column << "," << h.row);
    EXPECT_EQ(Cell(h.column, h.row), h.cell);
  }

  EXPECT_EQ(ScreenText(13, 10, 64), " Erika Muster" + std::string(51, ' '));
  EXPECT_TRUE(AllInAttribute(13, 10, 64, TestInput));
  EXPECT_EQ(Cell(78, 10) >> 8, TestFrame) << "the recipient field ends at column 76";
  EXPECT_EQ(ScreenText(13, 11, 65), " Urlaub - TEST.ZIP" + std::string(47, ' '));
  EXPECT_TRUE(AllInAttribute(13, 11, 65, TestInput));
  EXPECT_EQ(Cell(78, 11) >> 8, TestFrame) << "the subject field ends at column 77";
  EXPECT_EQ(ScreenText(13, 12, 12), " 16000      ");
  EXPECT_TRUE(AllInAttribute(13, 12, 12, TestInput));
  EXPECT_EQ(Cell(25, 12) >> 8, TestFrame);
  EXPECT_TRUE(AllInAttribute(13, 13, 5, TestCheckbox));
  EXPECT_TRUE(AllInAttribute(30, 13, 5, TestCheckbox));

  pc::CursorInfo cursor = pc::GetCursor(0);
  EXPECT_EQ(cursor.Shape, VisibleShape);
  // A field starts with a blank in column 13, so position p stands in column 13 + p. After the 12
  // characters of "Erika Muster" the position is 13 and the column 26.
  ExpectCursorAt(13 + 13, 10);
}

TEST_F(SendDialogTest, DefaultCodePreselectsTheEncoding) {
  // Only 2 selects Base64 here; 1 and 0 both give UUencode, so a setting of 0 still opens with one
  // box ticked.
  const struct {
    uint8_t defaultCode;
    uint8_t encoding;
    const char* uuBox;
    const char* base64Box;
  } cases[] = {
      {2, EncBase64, " [ ] ", " [X] "},
      {1, EncUue, " [X] ", " [ ] "},
      {0, EncUue, " [X] ", " [ ] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.defaultCode));
    DefaultCode = c.defaultCode;
    RunUntilWaiting({});
    EXPECT_EQ(EncodingKind, c.encoding);
    EXPECT_EQ(ScreenText(13, 13, 5), c.uuBox);
    EXPECT_EQ(ScreenText(30, 13, 5), c.base64Box);
    PopWindow();
  }
}

TEST_F(SendDialogTest, ClosingRestoresTheScreenAndHidesTheCursor) {
  const uint16_t endings[] = {KeyEscape, KeyCtrlEnter};
  for (uint16_t ending : endings) {
    SCOPED_TRACE(ending);
    // A box over the dialog is opened and left before the end, so two saved screens have to be put
    // back, one after the other. The first Escape closes only that box.
    RunToEnd({TypedKey('x'), KeyF2, KeyDown, KeyEscape, ending});
    EXPECT_TRUE(ScreenShowsPattern());
    EXPECT_EQ(CurrentWindow, &ScreenWindow);
    EXPECT_EQ(pc::GetCursor(0).Shape, HiddenCursorShape);
  }
}

TEST_F(SendDialogTest, LongTextsAreCutOnOpeningAndTypingStopsAtTheFieldLimit) {
  const std::string seventy(70, 'r');
  Recipient = seventy;
  Sender = std::string(70, 's');
  Subject = std::string(70, 'b');
  // Opening cuts the recipient and the sender to 62 characters and the subject to 63, and typing
  // may add one more. So only the 1 of 123 and the 4 of 456 get in; the sender, which is not typed
  // into, stays at 62.
  RunToEnd(Join({Typed("123"), {KeyDown}, Typed("456"), {KeyCtrlEnter}}));
  EXPECT_EQ(Recipient.View(), std::string(62, 'r') + "1");
  EXPECT_EQ(Subject.View(), std::string(63, 'b') + "4");
  EXPECT_EQ(Sender.View(), std::string(62, 's'));
}

TEST_F(SendDialogTest, ShortTextsAreKeptWhole) {
  Recipient = std::string(62, 'r');
  Subject = std::string(63, 'b');
  RunToEnd({KeyCtrlEnter});
  EXPECT_EQ(Recipient.Size(), 62);
  EXPECT_EQ(Subject.Size(), 63);
}

TEST_F(SendDialogTest, SplitSizeTakesTenCharactersAndIsStoredOnConfirming) {
  // The field holds ten characters, so the 2 after 1234567891 is dropped, and the stored value
  // keeps nine digits of it, 234567891. Blanks and letters are passed over. INT32_MIN is written
  // with eleven characters; cut to -214748364, it loses its sign to Delete and is stored as
  // 214748364.
  const struct {
    int32_t maxSize;
    std::vector<uint16_t> keys;
    std::string_view splitText;
    int32_t stored;
  } cases[] = {
      {50000, Join({{KeyAltS}, Typed("0"), {KeyCtrlEnter}}), "500000", 500000},
      {123456789, Join({{KeyAltS}, Typed("12"), {KeyCtrlEnter}}), "1234567891", 234567891},
      {16000, Join({{KeyAltS, KeyHome}, Typed(" 2"), {KeyCtrlEnter}}), " 216000", 216000},
      {16000, Join({{KeyAltS}, Typed("k"), {KeyCtrlEnter}}), "16000k", 16000},
      // Eleven characters are cut to ten on opening.
      {INT32_MIN, {KeyAltS, KeyHome, KeyDelete, KeyCtrlEnter}, "214748364", 214748364},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.splitText);
    MaxSize = c.maxSize;
    RunToEnd(c.keys);
    EXPECT_EQ(SplitText.View(), c.splitText);
    EXPECT_EQ(MaxSize, c.stored);
    EXPECT_EQ(EncodingKind, EncBase64);
  }
}

TEST_F(SendDialogTest, EditLineAppliesTheKeyAtThePosition) {
  // Positions count from 1 to one past the last character. Backspace takes the character before
  // the position and moves back: abc at 3 becomes ac at 2. Delete takes the one at the position
  // and stays. Control codes such as 03h are not inserted, and keys without a use in the field
  // leave both values alone.
  const struct {
    const char* name;
    std::string_view text;
    uint8_t position;
    uint16_t key;
    std::string_view expectedText;
    uint8_t expectedPosition;
  } cases[] = {
      {"backspace at 1", "abc", 1, KeyBackspace, "abc", 1},
      {"backspace in the middle", "abc", 3, KeyBackspace, "ac", 2},
      {"backspace at the end", "abc", 4, KeyBackspace, "ab", 3},
      {"delete at the end", "abc", 4, KeyDelete, "abc", 4},
      {"delete at 1", "abc", 1, KeyDelete, "bc", 1},
      {"delete the last", "abc", 3, KeyDelete, "ab", 3},
      {"left at 1", "abc", 1, KeyLeft, "abc", 1},
      {"left", "abc", 3, KeyLeft, "abc", 2},
      {"right at the end", "abc", 4, KeyRight, "abc", 4},
      {"right", "abc", 2, KeyRight, "abc", 3},
      {"home", "abc", 3, KeyHome, "abc", 1},
      {"end", "abc", 1, KeyEnd, "abc", 4},
      {"insert at 1", "abc", 1, TypedKey('x'), "xabc", 2},
      {"insert in the middle", "abc", 2, TypedKey('x'), "axbc", 3},
      {"insert at the end", "abc", 4, TypedKey('x'), "abcx", 5},
      {"umlaut", "abc", 4, 0x0084, "abc\x84", 5},
      {"character FFh", "", 1, 0x00FF, "\xFF", 2},
      {"blank", "ab", 2, 0x3920, "a b", 3},
      {"ctrl+enter", "abc", 2, KeyCtrlEnter, "abc", 2},
      {"escape", "abc", 2, KeyEscape, "abc", 2},
      {"ctrl+c", "abc", 2, 0x2E03, "abc", 2},
      {"F2", "abc", 2, KeyF2, "abc", 2},
      {"at the limit", "abcde", 3, TypedKey('x'), "abcde", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShortText<255> text(c.text);
    uint8_t position = c.position;
    // EditLine takes the key from this global and not as an argument. The first value is the
    // character, the low byte of the key word.
    DialogKey = KeyEvent{static_cast<uint8_t>(c.key & 0xFF), 0, c.key};
    // 5 is the longest text allowed. At that length an insertion is turned down even in the
    // middle, and the position does not move.
    EditLine(text, 5, position);
    EXPECT_EQ(text.View(), c.expectedText);
    EXPECT_EQ(position, c.expectedPosition);
  }
}

TEST_F(SendDialogTest, EditKeysInTheDialogStopAtTheEnds) {
  Recipient = "abc";
  // The cursor column again gives the position: five times Left stops at 1, the x then moves it to
  // 2, and 13 + 2 = 15.
  const struct {
    const char* name;
    std::vector<uint16_t> keys;
    std::string_view recipient;
    int cursorColumn;
  } cases[] = {
      {"left stops at 1", Join({Repeated(KeyLeft, 5), Typed("x")}), "xabc", 15},
      {"right stops after the last", Join({{KeyHome}, Repeated(KeyRight, 6), Typed("x")}), "abcx",
       18},
      {"backspace at 1", {KeyHome, KeyBackspace, KeyBackspace}, "abc", 14},
      {"delete at the end", {KeyDelete, KeyDelete}, "abc", 17},
      {"all deleted from 1", Join({{KeyHome}, Repeated(KeyDelete, 4)}), "", 14},
      {"all rubbed out", Repeated(KeyBackspace, 4), "", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recipient = "abc";
    RunUntilWaiting(c.keys);
    EXPECT_EQ(Recipient.View(), c.recipient);
    ExpectCursorAt(c.cursorColumn, 10);
    EXPECT_EQ(ScreenText(13, 10, 6),
              " " + std::string(c.recipient) + std::string(5 - c.recipient.size(), ' '));
    PopWindow();
  }
}

TEST_F(SendDialogTest, FocusMovesAndTheCursorFollows) {
  // Focus goes round five stops: recipient, subject, split size, UUencode box, Base64 box, and
  // from there back to the first. In a field the cursor stands at 13 plus its position, 13 + 18 =
  // 31 for the 17 characters of the subject; on a box it stands between the brackets. The subject
  // keeps its own position while the focus is elsewhere, so after Home it is entered again at
  // column 14.
  const struct {
    const char* name;
    std::vector<uint16_t> keys;
    uint8_t focus;
    int column, row;
  } cases[] = {
      {"start", {}, FocusRecipient, 26, 10},
      {"enter on the recipient", {KeyEnter}, FocusSubject, 31, 11},
      {"enter four times", Repeated(KeyEnter, 4), FocusBase64, 32, 13},
      {"tab twice", Repeated(KeyTab, 2), FocusSplitSize, 19, 12},
      {"down three times", Repeated(KeyDown, 3), FocusUuencode, 15, 13},
      {"tab on the base64 box", Repeated(KeyTab, 5), FocusRecipient, 26, 10},
      {"down on the base64 box", Repeated(KeyDown, 5), FocusRecipient, 26, 10},
      {"up on the recipient", {KeyUp}, FocusBase64, 32, 13},
      {"shift+tab twice", {KeyShiftTab, KeyShiftTab}, FocusUuencode, 15, 13},
      {"up then down", {KeyUp, KeyDown}, FocusRecipient, 26, 10},
      {"alt+b", {KeyAltB}, FocusSubject, 31, 11},
      {"alt+s", {KeyAltS}, FocusSplitSize, 19, 12},
      {"alt+e from the split size", {KeyAltS, KeyAltE}, FocusRecipient, 26, 10},
      {"alt+u", {KeyAltU}, FocusUuencode, 15, 13},
      {"alt+a", {KeyAltA}, FocusBase64, 32, 13},
      {"subject position kept", {KeyAltB, KeyHome, KeyTab, KeyUp}, FocusSubject, 14, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunUntilWaiting(c.keys);
    EXPECT_EQ(DialogFocus, c.focus);
    ExpectCursorAt(c.column, c.row);
    PopWindow();
  }
}

/// Keys typed in a dialog opened with the DefaultCode, and the encoding they leave chosen.
struct EncodingCase {
  const char* name;
  uint8_t defaultCode;
  std::vector<uint16_t> keys;
  uint8_t encoding;
};

TEST_F(SendDialogTest, CheckBoxesActAsOneChoice) {
  // A blank on a box ticks it and does not untick it: pressed again on the UUencode box it leaves
  // UUencode chosen. Tab only moves past the boxes, while Alt+U and Alt+A move and tick at once.
  // KeyUp from the recipient wraps round to the Base64 box.
  const EncodingCase cases[] = {
      {"alt+u", 2, {KeyAltU}, EncUue},
      {"alt+a", 1, {KeyAltA}, EncBase64},
      {"space on the uuencode box", 2, Join({Repeated(KeyTab, 3), Typed(" ")}), EncUue},
      {"space on the uuencode box again", 2, Join({{KeyAltU}, Typed(" ")}), EncUue},
      {"space on the base64 box", 1, Join({{KeyUp}, Typed(" ")}), EncBase64},
      {"letter on the uuencode box", 2, Join({Repeated(KeyTab, 3), Typed("x")}), EncBase64},
      {"tab passes the boxes", 1, Repeated(KeyTab, 5), EncUue},
      {"space in a field", 2, Join({{KeyAltS}, Typed(" ")}), EncBase64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultCode = c.defaultCode;
    RunUntilWaiting(c.keys);
    EXPECT_EQ(EncodingKind, c.encoding);
    EXPECT_EQ(ScreenText(13, 13, 5), c.encoding == EncUue ? " [X] " : " [ ] ");
    EXPECT_EQ(ScreenText(30, 13, 5), c.encoding == EncBase64 ? " [X] " : " [ ] ");
    PopWindow();
  }
}

TEST_F(SendDialogTest, ConfirmingKeepsTheChosenEncoding) {
  // Enter moves on until the last stop, where it confirms. It does not tick the box it stands on:
  // after Alt+U two Enters confirm on the Base64 box, and UUencode stays.
  const EncodingCase cases[] = {
      {"enter five times", 2, Repeated(KeyEnter, 5), EncBase64},
      {"enter five times with uuencode", 1, Repeated(KeyEnter, 5), EncUue},
      {"enter on the base64 box after alt+u", 2, {KeyAltU, KeyEnter, KeyEnter}, EncUue},
      {"ctrl+enter in the recipient", 2, {KeyCtrlEnter}, EncBase64},
      {"ctrl+enter in the subject", 2, {KeyAltB, KeyCtrlEnter}, EncBase64},
      {"ctrl+enter in the split size", 1, {KeyAltS, KeyCtrlEnter}, EncUue},
      {"ctrl+enter on the uuencode box", 2, {KeyAltU, KeyCtrlEnter}, EncUue},
      {"ctrl+enter on the base64 box", 1, {KeyAltA, KeyCtrlEnter}, EncBase64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultCode = c.defaultCode;
    RunToEnd(c.keys);
    EXPECT_EQ(EncodingKind, c.encoding);
    EXPECT_EQ(Subject.View(), "Urlaub - TEST.ZIP");
    EXPECT_EQ(MaxSize, 16000);
  }
}

TEST_F(SendDialogTest, F2OnlyInTheRecipientOpensTheSwapBox) {
  RunUntilWaiting({KeyAltB, KeyF2});
  EXPECT_EQ(Subject.View(), "Urlaub - TEST.ZIP");
  EXPECT_EQ(ScreenText(13, 11, 20), " Urlaub - TEST.ZIP  ") << "no swap box over the fields";
  EXPECT_EQ(pc::GetCursor(0).Shape, VisibleShape);
  PopWindow();

  RunUntilWaiting({KeyF2});
  // Frame at columns 7 to 73, rows 10 to 13; the recipient line selected.
  EXPECT_EQ(Cell(7, 10), 0x76DA);
  EXPECT_EQ(Cell(73, 13), 0x76D9);
  EXPECT_EQ(Cell(74, 11), 0x07B1);
  // Both lines are padded to 63 cells, the longest recipient that can be typed, so a full name
  // fits.
  EXPECT_EQ(ScreenText(9, 11, 63), "Erika Muster" + std::string(51, ' '));
  EXPECT_TRUE(AllInAttribute(9, 11, 63, TestPopupBar));
  EXPECT_EQ(ScreenText(9, 12, 63), "Hans Meier" + std::string(53, ' '));
  EXPECT_TRUE(AllInAttribute(9, 12, 63, TestPopupBox));
  EXPECT_EQ(Cell(8, 11), 0x7620) << "the lines start at box column 2";
  EXPECT_EQ(Cell(72, 11), 0x7620) << "the lines are 63 cells";
  EXPECT_EQ(pc::GetCursor(0).Shape, HiddenCursorShape);
  PopWindow();
  PopWindow();

  RunUntilWaiting({KeyF2, KeyDown});
  EXPECT_TRUE(AllInAttribute(9, 11, 63, TestPopupBox));
  EXPECT_TRUE(AllInAttribute(9, 12, 63, TestPopupBar));
}

TEST_F(SendDialogTest, SwapBoxTakesTheSenderOnlyByEnterOnItsLine) {
  // Down, Up, Tab, F2 and even a letter move the bar to the other of the two lines. An odd number
  // of moves thus ends on the sender, where Enter swaps; an even number ends on the recipient,
  // where Enter changes nothing.
  const struct {
    const char* name;
    std::vector<uint16_t> keys;
    bool swapped;
  } cases[] = {
      {"down and enter", {KeyDown, KeyEnter}, true},
      {"a letter and enter", Join({Typed("q"), {KeyEnter}}), true},
      {"F2 and enter", {KeyF2, KeyEnter}, true},
      {"three moves and enter", {KeyUp, KeyUp, KeyTab, KeyEnter}, true},
      {"down twice and enter", {KeyDown, KeyDown, KeyEnter}, false},
      {"enter at once", {KeyEnter}, false},
      {"down and escape", {KeyDown, KeyEscape}, false},
      {"escape at once", {KeyEscape}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recipient = "Erika Muster";
    Sender = "Hans Meierhof";
    // The two Lefts take the position from 13 to 11, away from the end, so that a cursor left
    // alone at column 24 differs from one placed after the 13 characters of the new name at 27.
    RunUntilWaiting(Join({{KeyLeft, KeyLeft, KeyF2}, c.keys}));
    EXPECT_EQ(Recipient.View(), c.swapped ? "Hans Meierhof" : "Erika Muster");
    EXPECT_EQ(Sender.View(), c.swapped ? "Erika Muster" : "Hans Meierhof");
    // Back in the dialog: no cancel, the field redrawn, the cursor visible again.
    EXPECT_EQ(CurrentWindow->Next, nullptr);
    EXPECT_EQ(CurrentWindow->Top, 8);
    EXPECT_EQ(ScreenText(14, 10, Recipient.Size()), Recipient.View());
    EXPECT_EQ(ScreenText(2, 12, 10), "Splitting:") << "the swap box is closed";
    EXPECT_EQ(pc::GetCursor(0).Shape, VisibleShape);
    // After a swap the cursor stands after the new recipient, else where it was.
    ExpectCursorAt(c.swapped ? 13 + 14 : 13 + 11, 10);
    PopWindow();
  }
}

TEST_F(SendDialogTest, SwapPutsTheCursorAfterTheNewRecipient) {
  Sender = "Otto";
  // Home sets the position to 1 first; the 5 afterwards can only come from the four letters of
  // Otto.
  RunUntilWaiting({KeyHome, KeyF2, KeyDown, KeyEnter});
  ExpectCursorAt(13 + 5, 10);
  EXPECT_EQ(RecipientPos, 5);
}

TEST_F(SendDialogTest, EscapeAfterEditsCancelsAndKeepsTheEdits) {
  // Backspace and 5 turn 16000 into 16005. Escape stores this size too; that the dialog was
  // cancelled is told by EncodingKind.
  RunToEnd(Join({Typed("!"), {KeyAltU, KeyAltS, KeyBackspace}, Typed("5"), {KeyEscape}}));
  EXPECT_EQ(EncodingKind, EncNone);
  EXPECT_EQ(Recipient.View(), "Erika Muster!");
  EXPECT_EQ(MaxSize, 16005);
  EXPECT_TRUE(ScreenShowsPattern());
}

TEST_F(SendDialogTest, EscapeInTheSwapBoxDoesNotCancelTheDialog) {
  RunToEnd({KeyF2, KeyEscape, KeyCtrlEnter});
  EXPECT_EQ(EncodingKind, EncBase64);
}

TEST(SplitSizeCheck, BudgetMustHoldOneBodyLine) {
  // Base64 sets aside 114 bytes of the split size and UUencode 80; a TO: line costs its length
  // plus 4 more. What is left must hold one body line, 74 bytes or 63: 188 - 114 = 74 just holds,
  // and so does 232 - 114 - 44 = 74. The budget is 64 bits wide because INT32_MIN less 123 does
  // not fit into 32.
  const struct {
    int32_t splitSize;
    std::string_view toLine;
    uint8_t encoding;
    int64_t budget;
    bool holds;
  } cases[] = {
      {16000, "", EncBase64, 15886, true},
      {16000, "", EncUue, 15920, true},
      {188, "", EncBase64, 74, true},
      {187, "", EncBase64, 73, false},
      {143, "", EncUue, 63, true},
      {142, "", EncUue, 62, false},
      {232, std::string_view("TO: 0123456789012345678901234567890123456", 40), EncBase64, 74, true},
      {231, std::string_view("TO: 0123456789012345678901234567890123456", 40), EncBase64, 73,
       false},
      {0, "", EncUue, -80, false},
      {-5, "", EncBase64, -119, false},
      {INT32_MIN, "TO: x", EncBase64, int64_t{INT32_MIN} - 123, false},
      {INT32_MAX, "", EncUue, int64_t{INT32_MAX} - 80, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.splitSize << " " << int(c.encoding));
    // ToLine is global and there is no fixture here, so it is cleared before each case and once
    // more at the end.
    ResetSourceHeader();
    ToLine = c.toLine;
    EXPECT_EQ(PartBudgetFor(c.splitSize, c.encoding), c.budget);
    EXPECT_EQ(SplitSizeHoldsOneLine(c.splitSize, c.encoding), c.holds);
  }
  ResetSourceHeader();
}

TEST_F(SendDialogTest, TooSmallSplitSizeIsRefusedWithTheFocusOnIt) {
  // The cases reach the check by Ctrl+Enter from several fields and by Enter on the last box, with
  // either encoding. A negative size keeps its sign and counts as too small, and a field without
  // digits is refused like a zero.
  const struct {
    const char* name;
    int32_t maxSize;
    uint8_t defaultCode;
    std::string toLine;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"ctrl+enter with base64", 187, 2, "", {KeyCtrlEnter}},
      {"enter on the base64 box", 100, 2, "", {KeyUp, KeyEnter}},
      {"uuencode", 142, 1, "", {KeyAltB, KeyCtrlEnter}},
      {"to: line allowance", 231, 2, "TO: " + std::string(36, 'x'), {KeyCtrlEnter}},
      {"negative from the settings", -16000, 2, "", {KeyCtrlEnter}},
      {"zero typed", 16000, 2, "",
       Join({{KeyAltS}, Repeated(KeyBackspace, 5), Typed("0"), {KeyAltU, KeyCtrlEnter}})},
      {"no digits", 16000, 1, "",
       Join({{KeyAltS, KeyHome}, Repeated(KeyDelete, 5), Typed("abc"), {KeyCtrlEnter}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaxSize = c.maxSize;
    DefaultCode = c.defaultCode;
    ToLine = c.toLine;
    RunUntilWaiting(c.keys);
    const std::string message =
        "Die Teilgr\x94\xE1"
        "e ist zu klein.";
    EXPECT_EQ(ScreenText(27, 12, static_cast<int>(message.size())), message);
    EXPECT_EQ(Cell(25, 10), (TestFrame << 8) | 0xDA);
    EXPECT_EQ(Cell(27, 12) >> 8, TestText);
    EXPECT_EQ(pc::GetCursor(0).Shape, HiddenCursorShape);
    EXPECT_EQ(MaxSize, c.maxSize) << "nothing is stored yet";
    PopWindow();
    PopWindow();
  }
  ToLine.Clear();
}

TEST_F(SendDialogTest, AfterTheRefusalAKeyReturnsToTheSplitSizeWithNothingChanged) {
  MaxSize = 150;
  DefaultCode = 2;
  // Enter on the Base64 box is refused because 150 is below the lowest size of 188; the x then
  // only closes the message.
  RunUntilWaiting(Join({Typed("!"), {KeyAltA, KeyEnter}, Typed("x")}));
  EXPECT_EQ(DialogFocus, FocusSplitSize);
  EXPECT_EQ(SplitText.View(), "150");
  EXPECT_EQ(EncodingKind, EncBase64);
  EXPECT_EQ(Recipient.View(), "Erika Muster!");
  EXPECT_EQ(MaxSize, 150);
  EXPECT_EQ(SplitPos, 4) << "the key that closed the box is not typed into the field";
  EXPECT_EQ(pc::GetCursor(0).Shape, VisibleShape);
  ExpectCursorAt(17, 12);
  EXPECT_EQ(CurrentWindow->Top, 8) << "only the dialog is open";
  EXPECT_EQ(ScreenText(13, 12, 12), " 150        ");
  EXPECT_EQ(ScreenText(25, 12, 10), std::string(10, ' ')) << "the small box is gone";
}

TEST_F(SendDialogTest, CorrectedSplitSizeIsThenConfirmed) {
  // Closing the message uses up one key, be it Escape, Enter or a letter: the k never reaches the
  // field, and the 0 after it makes 1000 of 100. At 150 bytes Base64 keeps 36 and fails, while
  // UUencode keeps 70 and has room for its 63. In the last case Enter closes the message and only
  // the Escape after it ends the dialog.
  const struct {
    const char* name;
    int32_t maxSize;
    std::vector<uint16_t> keys;
    int32_t stored;
    uint8_t encoding;
  } cases[] = {
      {"typed over", 100,
       Join({{KeyCtrlEnter, KeyEscape}, Repeated(KeyBackspace, 3), Typed("16000"), {KeyCtrlEnter}}),
       16000, EncBase64},
      {"digit added", 100, Join({{KeyCtrlEnter}, Typed("k"), Typed("0"), {KeyCtrlEnter}}), 1000,
       EncBase64},
      {"uuencode fits where base64 does not",
       150,
       {KeyCtrlEnter, KeyEnter, KeyAltU, KeyCtrlEnter},
       150,
       EncUue},
      {"escape after the refusal cancels", 100, {KeyCtrlEnter, KeyEnter, KeyEscape}, 100, EncNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaxSize = c.maxSize;
    RunToEnd(c.keys);
    EXPECT_EQ(MaxSize, c.stored);
    EXPECT_EQ(EncodingKind, c.encoding);
    EXPECT_TRUE(ScreenShowsPattern());
  }
}

// A confirmation of a run with too many parts stays in the dialog: the notice row names the
// cause and the least split size, the focus goes to the split size, nothing is stored; that
// size then confirms, and Escape still cancels.
TEST_F(SendDialogTest, TooManyPartsKeepTheDialogOpenWithANoticeOfTheSizeThatWorks) {
  SourceFileRealSize = int64_t{150} << 20;
  // 150 MiB are 157286400 bytes and fit into 32 bits, so the two sizes agree and only the number
  // of parts is at fault.
  SourceFileSize = static_cast<int32_t>(SourceFileRealSize);
  MaxSize = 1600;
  RunUntilWaiting({KeyAltE, KeyCtrlEnter});
  // This refusal opens no box: it is written into dialog row 1, which is otherwise empty, and a
  // single window is left to pop.
  const std::string notice = ScreenText(2, 9, 76);
  const std::string start = "Zu viele Teile (mehr als 65535), Splitting mindestens ";
  ASSERT_EQ(notice.rfind(start, 0), 0u) << notice;
  EXPECT_TRUE(AllInAttribute(2, 9, 76, TestHotkey));
  EXPECT_EQ(DialogFocus, FocusSplitSize);
  EXPECT_EQ(EncodingKind, EncBase64);
  EXPECT_EQ(MaxSize, 1600) << "nothing is stored yet";
  ExpectCursorAt(18, 12);
  // The number ends at the first blank of the padded row; its dots are removed so that it can be
  // typed into the field.
  std::string least = notice.substr(start.size());
  least = least.substr(0, least.find(' '));
  std::erase(least, '.');
  PopWindow();

  MaxSize = 1600;
  RunToEnd(Join({{KeyCtrlEnter}, Repeated(KeyBackspace, 4), Typed(least), {KeyCtrlEnter}}));
  EXPECT_EQ(MaxSize, std::stoi(least));
  EXPECT_EQ(EncodingKind, EncBase64);

  MaxSize = 1600;
  RunToEnd({KeyCtrlEnter, KeyEscape});
  EXPECT_EQ(EncodingKind, EncNone);
  EXPECT_TRUE(ScreenShowsPattern());
}

// Without a refusal the notice row stays the box's empty row.
TEST_F(SendDialogTest, NoticeRowStaysEmptyWhileNothingIsRefused) {
  RunUntilWaiting({KeyAltS});
  EXPECT_EQ(ScreenText(1, 9, 78), std::string(78, ' '));
  EXPECT_TRUE(AllInAttribute(1, 9, 78, TestFrame));
}

// --- several files

/// Files as the picker leaves them marked; none needs to exist for the dialog.
void ChooseSeveral(const std::vector<int64_t>& sizes) {
  // Appends to ChosenFiles, so the list should be empty before; sizes needs at least one entry
  // because the first file becomes the chosen one.
  for (size_t k = 0; k < sizes.size(); ++k) {
    const std::string name = "F" + std::to_string(k) + ".BIN";
    ChosenFiles.push_back({ShortText<255>("T:\\" + name), ShortText<255>(name), sizes[k]});
  }
  SelectChosenFile(ChosenFiles.front());
}

TEST_F(SendDialogTest, SeveralFilesAreCountedInTheTopFrameLine) {
  RunUntilWaiting({});
  EXPECT_EQ(ScreenText(2, 8, 11), std::string(11, '\xC4')) << "one file: no count";
  PopWindow();
  ChooseSeveral({1000, 2000, 3000});
  Subject = "Urlaub";
  RunUntilWaiting({});
  EXPECT_EQ(ScreenText(1, 8, 13), "\xC4 3 Dateien \xC4");
  EXPECT_EQ(Cell(3, 8) >> 8, TestFrame);
  EXPECT_EQ(ScreenText(14, 11, 7), "Urlaub ") << "the subject without a file's name";
}

// Together past 65535 messages, though each series alone fits: the confirmation is turned
// back as for one file, with the least split size at which all fit; that size confirms.
TEST_F(SendDialogTest, SeveralFilesPastTheNumbersInAllAreRefusedWithTheSizeThatWorks) {
  // Each file makes 880000 lines of 45 bytes and at 22 lines a message 40000 messages, 80000
  // together.
  ChooseSeveral({(22 * 40000) * 45, (22 * 40000) * 45});
  MaxSize = 1466;
  DefaultCode = 1;
  RunUntilWaiting({KeyCtrlEnter});
  const std::string row = ScreenText(2, 14, 76);
  EXPECT_EQ(row.rfind("Zu viele Nachrichten (80.000, h\x94\x63hstens 65535)", 0), 0u) << row;
  const std::string notice = ScreenText(2, 9, 76);
  const std::string start = "Zu viele Nachrichten (mehr als 65535), Splitting mindestens ";
  ASSERT_EQ(notice.rfind(start, 0), 0u) << notice;
  EXPECT_EQ(DialogFocus, FocusSplitSize);
  std::string least = notice.substr(start.size());
  least = least.substr(0, least.find(' '));
  std::erase(least, '.');
  PopWindow();
  // One below the least is still refused; the least confirms.
  const int32_t fitting = std::stoi(least);
  // Both sides of the border are tried, as the notice must name the least size and not merely one
  // that fits.
  MaxSize = fitting - 1;
  RunUntilWaiting({KeyCtrlEnter});
  EXPECT_EQ(ScreenText(2, 9, static_cast<int>(start.size())), start);
  PopWindow();
  MaxSize = fitting;
  RunToEnd({KeyCtrlEnter});
  EXPECT_EQ(EncodingKind, EncUue);
  EXPECT_EQ(MaxSize, fitting);
  const std::vector<int64_t> counts = SeriesCounts(fitting);
  EXPECT_LE(counts[0] + counts[1], 65535);
}

// --- a series waiting in the import folder

/// An import folder on T: that holds KND1.MSG to KND<count>.MSG.
class WaitingSeriesTest : public SendDialogTest {
 protected:
  void SetUp() override {
    // The base class resets everything, so it has to run before the drive is mounted and the
    // values are set.
    SendDialogTest::SetUp();
    platform::drives::DriveProperties properties;
    properties.HostFolder = import_.Path();
    platform::drives::MountDrive('T', properties);
    AutoexecDir = "T:\\";
    SourceFileSize = 100000;
    SourceFileRealSize = 100000;
    SourceFileName = "TEST.ZIP";
  }
  void Waiting(int count) const {
    for (int n = 1; n <= count; ++n) {
      import_.Write("KND" + std::to_string(n) + ".MSG", "alt");
    }
  }
  test_support::TempFolder import_;
};

TEST_F(WaitingSeriesTest, ConfirmingOverAWaitingSeriesAsksAndTheAnswerDecides) {
  Waiting(8);
  // Number 9 is missing, so the waiting series counts as 8 and this message is left out of the
  // question.
  import_.Write("KND10.MSG",
                "nach einer L\x81"
                "cke");
  RunUntilWaiting({KeyCtrlEnter});
  const std::string question = "Im Importordner warten 8 Nachrichten (KND1.MSG bis KND8.MSG).";
  const std::string choices = WaitingChoicesText;
  const int width = static_cast<int>(question.size()) + 4;
  // The box is as wide as the question plus frame and margin, 61 + 4 = 65, and centred on 80
  // columns: it starts at 40 - 32 = 8 and its text at 10.
  const int left = 40 - width / 2;
  EXPECT_EQ(ScreenText(left + 2, 11, static_cast<int>(question.size())), question);
  EXPECT_EQ(ScreenText(left + 2, 12, static_cast<int>(choices.size())), choices);
  EXPECT_EQ(Cell(left + 3, 12) >> 8, TestHotkey);   // E
  EXPECT_EQ(Cell(left + 16, 12) >> 8, TestHotkey);  // A
  EXPECT_EQ(Cell(left + 17, 12) >> 8, TestText);
  PopWindow();
  PopWindow();
  // E and A count as small or capital letters, and other keys, Enter among them, are passed over.
  // Escape leaves only the question; the dialog goes on and can be confirmed again. The third case
  // follows one that appended, so its false shows that the earlier answer is not carried over.
  const struct {
    const char* what;
    std::vector<uint16_t> keys;
    uint8_t encoding;
    bool append;
  } cases[] = {
      {"E replaces", {KeyCtrlEnter, TypedKey('e')}, EncBase64, false},
      {"A appends", {KeyCtrlEnter, TypedKey('A')}, EncBase64, true},
      {"other keys wait, Esc goes back to the dialog, Escape there cancels",
       {KeyCtrlEnter, TypedKey('x'), KeyEnter, KeyEscape, KeyEscape},
       EncNone,
       false},
      {"Esc back, then A", {KeyCtrlEnter, KeyEscape, KeyCtrlEnter, TypedKey('a')}, EncBase64, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunToEnd(c.keys);
    EXPECT_EQ(EncodingKind, c.encoding);
    EXPECT_EQ(AppendToWaitingSeries, c.append);
    EXPECT_EQ(FirstNewNumber(), c.append ? 9u : 1u) << "KND10.MSG follows a gap";
    EXPECT_TRUE(ScreenShowsPattern());
  }
}

TEST_F(WaitingSeriesTest, NoKnd1NoQuestionAndThePlanRowSaysWhatBecomesOfTheSeries) {
  // A waiting series starts with KND1.MSG; KND2.MSG alone is therefore not asked about.
  import_.Write("KND2.MSG", "alt");
  RunToEnd({KeyCtrlEnter});
  EXPECT_EQ(EncodingKind, EncBase64);
  EXPECT_FALSE(AppendToWaitingSeries);
  Waiting(3);
  SplitText = "16000";
  AppendToWaitingSeries = false;
  const std::string replacing(PlanRowText().View());
  EXPECT_NE(replacing.find(", ersetzt 3 vorhandene"), std::string::npos) << replacing;
  AppendToWaitingSeries = true;
  const std::string appending(PlanRowText().View());
  EXPECT_NE(appending.find(", angeh\x84ngt ab KND4.MSG"), std::string::npos) << appending;
  EXPECT_EQ(appending.find("ersetzt"), std::string::npos) << appending;
}

TEST_F(WaitingSeriesTest, AppendingPastTheLastNumberIsTurnedBack) {
  // 40 000 parts of 1466 after a waiting series of 30 000: replacing fits, appending not.
  for (int n = 1; n <= 30000; ++n) {
    import_.Write("KND" + std::to_string(n) + ".MSG", "");
  }
  SourceFileRealSize = (22 * 40000) * 45;
  SourceFileSize = static_cast<int32_t>(SourceFileRealSize);
  MaxSize = 1466;
  DefaultCode = 1;
  // The confirmation first brings up the question; only the answer a makes the sum 70000, past
  // 65535, and the refusal then appears in the dialog.
  RunUntilWaiting({KeyCtrlEnter, TypedKey('a')});
  const std::string notice = ScreenText(2, 9, 76);
  EXPECT_EQ(notice.rfind("Zu viele Nachrichten (30.000 wartende und 40.000 neue, h\x94\x63hstens "
                         "65535)",
                         0),
            0u)
      << notice;
  EXPECT_EQ(DialogFocus, FocusSplitSize);
  PopWindow();
  MaxSize = 1466;
  RunToEnd({KeyCtrlEnter, TypedKey('e')});
  EXPECT_EQ(EncodingKind, EncUue);
  EXPECT_FALSE(AppendToWaitingSeries);
}

}  // namespace
}  // namespace kandrel
