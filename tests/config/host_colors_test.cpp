/*
 * Writes GORVEN.COL into a program folder, calls ReadHostColors and compares the nine dialog
 * colours with the expected set. The colours are globals, so DialogColors collects them into one
 * array in the order of the file's fields. A line is taken as a whole or not at all: one bad field
 * leaves all nine defaults in place.
 */
#include "config/host_colors.h"
#include "screen/dialog_colors.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "base/run_state.h"
#include "platform/pc.h"
#include "support/program_folder.h"

namespace kandrel {
namespace {

using test_support::ProgramFolder;
using Colors = std::array<uint8_t, 9>;

const Colors Defaults = {0x70, 0x70, 0x7E, 0x1E, 0x2F, 0x1A, 0x30, 0x07, 0x8F};
const Colors OneToNine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const Colors AllThirtyOne = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
const std::string OneToNineLine = "Dialog=001 002 003 004 005 006 007 008 009";

Colors DialogColors() {
  return {ColText,  ColFrame,    ColHotkey,   ColInput,   ColSlot4,
          ColSlot5, ColPopupBox, ColPopupBar, ColCheckbox};
}

// Each field is three columns wide and followed by one separator of any kind. Single digits
// therefore run together: in "7 7 7 7 7 7 7 7 7" the first field is "7 7", and the text ends
// before the sixth field, so the line is rejected. Values keep their low eight bits, so 300
// becomes 44 (0x2C), while 256 becomes 0 and rejects the line.
TEST(HostColors, DialogLineCases) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no colour file
    Colors colors;
  } cases[] = {
      {"no colour file", std::nullopt, Defaults},
      {"an empty colour file", "", Defaults},
      {"the defaults written out", "Dialog=112 112 126 030 047 026 048 007 143\r\n", Defaults},
      {"all nine 31", "Dialog=031 031 031 031 031 031 031 031 031\r\n", AllThirtyOne},
      {"nine distinct values", OneToNineLine + "\r\n", OneToNine},
      {"fourth field zero rejects all", "Dialog=001 002 003 000 005 006 007 008 009\r\n", Defaults},
      {"only eight fields", "Dialog=001 002 003 004 005 006 007 008\r\n", Defaults},
      {"short fields shift the columns", "Dialog=7 7 7 7 7 7 7 7 7\r\n", Defaults},
      {"256 counts as 0", "Dialog=256 002 003 004 005 006 007 008 009\r\n", Defaults},
      {"a field without a number", "Dialog=001 002 abc 004 005 006 007 008 009\r\n", Defaults},
      {"lower-case key", "dialog=001 002 003 004 005 006 007 008 009\r\n", Defaults},
      {"blank before the key", " " + OneToNineLine + "\r\n", Defaults},
      {"no dialog line", "Menu=001 002\r\nList=003 004\r\n", Defaults},
      {"dialog line after Ctrl-Z", "Menu=1\r\n\x1A" + OneToNineLine + "\r\n", Defaults},
      {"the first dialog line counts",
       OneToNineLine + "\r\nDialog=031 031 031 031 031 031 031 031 031\r\n", OneToNine},
      {"a rejected first line is not passed over", "Dialog=000\r\n" + OneToNineLine + "\r\n",
       Defaults},
      {"dialog line after others", "[Farben]\r\nMenu=1 2 3\r\n" + OneToNineLine + "\r\nEnde\r\n",
       OneToNine},
      {"last line without line end", "Menu=1\r\n" + OneToNineLine, OneToNine},
      {"lines ended by LF alone", "Menu=1\n" + OneToNineLine + "\nEnde\n", OneToNine},
      {"lines ended by CR alone", "Menu=1\r" + OneToNineLine + "\rEnde\r", OneToNine},
      {"last separator missing", OneToNineLine, OneToNine},
      {"any separator", "Dialog=001,002;003x004-005:006/007=008\t009\r\n", OneToNine},
      {"hexadecimal and blank-led fields", "Dialog=$7E  30 003 004 005 006 007 008 009\r\n",
       Colors{0x7E, 30, 3, 4, 5, 6, 7, 8, 9}},
      {"only the low eight bits", "Dialog=300 002 003 004 005 006 007 008 511\r\n",
       Colors{0x2C, 2, 3, 4, 5, 6, 7, 8, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    if (c.file.has_value()) {
      folder.WriteFile("GORVEN.COL", *c.file);
    }
    // Blinking must be on beforehand, or the check after the call would prove nothing.
    ASSERT_TRUE(platform::pc::Pc().BlinkEnabled);
    ReadHostColors();
    EXPECT_EQ(DialogColors(), c.colors);
    EXPECT_FALSE(platform::pc::Pc().BlinkEnabled);
    // A missing or rejected colour file does not fail the run.
    EXPECT_EQ(RunState, 0);
  }
}

// The file in the root holds other valid colours, so reading the wrong one shows up as all 31
// instead of passing by way of the defaults.
TEST(HostColors, FileIsReadBesideTheProgramFile) {
  ProgramFolder folder;
  folder.MakeFolder("BIN");
  folder.WriteFile("GORVEN.COL", "Dialog=031 031 031 031 031 031 031 031 031\r\n");
  folder.WriteFile("BIN/GORVEN.COL", OneToNineLine + "\r\n");
  platform::pc::Pc().ProgramPath = "P:\\BIN\\KANDREL.EXE";
  ReadHostColors();
  EXPECT_EQ(DialogColors(), OneToNine);
}

TEST(HostColors, ResetGivesTheDefaults) {
  ProgramFolder folder;
  folder.WriteFile("GORVEN.COL", OneToNineLine + "\r\n");
  ReadHostColors();
  // Makes sure the colours differ from the defaults before the reset is tested.
  ASSERT_EQ(DialogColors(), OneToNine);
  ResetDialogColors();
  EXPECT_EQ(DialogColors(), Defaults);
}

}  // namespace
}  // namespace kandrel
