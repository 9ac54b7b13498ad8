/*
 * Checks how text files on the mounted drives are split into lines, how an open reports its
 * outcome, and what reading gives at the end or without an open file. Each test writes host files,
 * opens them by DOS path and calls StoreIoResult before it looks at LastIoResult, because the open
 * itself leaves that word alone. The tests that compare whole files go through ReadAll, which also
 * checks the end and the close.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/data_file.h"
#include "support/temp_drive.h"

namespace kandrel {
namespace {

using test_support::FileLayerTest;

class TextFileTest : public FileLayerTest {
 protected:
  // Every line up to the end, as a reader loops over TextFileEnd; reading once more past the
  // end must give the empty text.
  std::vector<std::string> ReadAll(const char* path) {
    std::vector<std::string> lines;
    TextFile file;
    OpenTextFile(file, path);
    StoreIoResult();
    // ASSERT_EQ needs a void function, so a failed open is only recorded here and reading goes on.
    EXPECT_EQ(LastIoResult, 0);
    // The cap of 1000 lines turns a reader that never reports the end into a failed comparison
    // instead of an endless loop.
    while (!TextFileEnd(file) && lines.size() < 1000) {
      ShortText<255> line("left over");
      ReadTextLine(file, line);
      lines.push_back(line.ToString());
    }
    ShortText<255> after("left over");
    ReadTextLine(file, after);
    EXPECT_TRUE(after.Empty());
    EXPECT_TRUE(TextFileEnd(file));
    CloseTextFile(file);
    StoreIoResult();
    EXPECT_EQ(LastIoResult, 0);
    return lines;
  }
};

// Text past 255 characters is dropped up to the next line end: 300 x's and CR LF give one line of
// 255, then "next". With 511 y's the CR is byte 512 and the LF byte 513, and the pair must still
// count as one line end. The Ctrl-Z literal is split because \x1AC would be read as a single
// escape.
TEST_F(TextFileTest, SplitsLinesAtEveryLineEnd) {
  std::string x300(300, 'x');
  std::string x255(255, 'x');
  struct Case {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"CR LF ends the file", "A\r\n", {"A"}},
      {"empty line before the end", "A\r\n\r\n", {"A", ""}},
      {"lone CR", "A\rB\r", {"A", "B"}},
      {"lone LF", "A\nB\n", {"A", "B"}},
      {"LF then CR LF", "A\n\r\nB", {"A", "", "B"}},
      {"CR CR", "A\r\rB", {"A", "", "B"}},
      {"last line without line end", "A\r\nlast", {"A", "last"}},
      {"Ctrl-Z ends the file",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       {"A", "B"}},
      {"Ctrl-Z after a line end", "A\r\n\x1A\r\nB", {"A"}},
      {"Ctrl-Z alone", "\x1A", {}},
      {"empty file", "", {}},
      {"300 characters", x300 + "\r\nnext\r\n", {x255, "next"}},
      {"300 characters, lone CR", x300 + "\rnext", {x255, "next"}},
      {"300 characters at the end", "first\n" + x300, {"first", x255}},
      {"CR LF across the buffer boundary",
       std::string(511, 'y') + "\r\nZ",
       {std::string(255, 'y'), "Z"}},
      {"bytes kept as they are", "\x84\x94\x81\t \x7F\r\n", {"\x84\x94\x81\t \x7F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FolderOf('T').Write("INPUT.TXT", c.content);
    EXPECT_EQ(ReadAll("T:\\INPUT.TXT"), c.lines);
  }
}

TEST_F(TextFileTest, ReadsByLongNameAndOnADriveWithoutLongNames) {
  FolderOf('T').Write("Long Name.ini", "one\r\ntwo");
  EXPECT_EQ(ReadAll("T:\\Long Name.ini"), (std::vector<std::string>{"one", "two"}));
  FolderOf('U').Write("SHORT.INI", "three\n");
  EXPECT_EQ(ReadAll("U:\\SHORT.INI"), std::vector<std::string>{"three"});
}

TEST_F(TextFileTest, OpenOutcomeWaitsForStoreIoResult) {
  struct Case {
    const char* path;
    uint16_t expected;
  } cases[] = {{"T:\\MISSING.TXT", 2}, {"T:\\NODIR\\MISSING.TXT", 3}, {"Q:\\A.TXT", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TextFile file;
    // 77 is a marker: it must survive the open and change only with StoreIoResult.
    LastIoResult = 77;
    OpenTextFile(file, c.path);
    EXPECT_EQ(LastIoResult, 77);
    EXPECT_FALSE(file.IsOpen);
    StoreIoResult();
    EXPECT_NE(LastIoResult, 0);
    // The exact code is compared on T: only; for Q:, which the fixture does not mount, a nonzero
    // result is enough.
    if (c.path[0] == 'T') {
      EXPECT_EQ(LastIoResult, c.expected);
    }
  }
}

// Only the open reports: nothing after it may leave an error that the next file's open
// would then take as its own.
TEST_F(TextFileTest, ReadingAClosedFileGivesNothingAndLeavesNoErrorBehind) {
  FolderOf('T').Write("A.TXT", "first\r\n");
  TextFile file;
  ShortText<255> line("left over");
  ReadTextLine(file, line);
  EXPECT_TRUE(line.Empty());
  EXPECT_TRUE(TextFileEnd(file));
  CloseTextFile(file);
  OpenTextFile(file, "T:\\A.TXT");
  StoreIoResult();
  EXPECT_EQ(LastIoResult, 0);
  CloseTextFile(file);
}

TEST_F(TextFileTest, ReopenedFileStartsAtItsBeginning) {
  FolderOf('T').Write("A.TXT", "first\r\nsecond\r\n");
  FolderOf('T').Write("B.TXT", "other\r\n");
  TextFile file;
  OpenTextFile(file, "T:\\A.TXT");
  StoreIoResult();
  ASSERT_EQ(LastIoResult, 0);
  ShortText<255> line;
  ReadTextLine(file, line);
  // Closed with "second" still unread, so text or a position kept from A.TXT would show up in the
  // next read.
  CloseTextFile(file);
  OpenTextFile(file, "T:\\B.TXT");
  StoreIoResult();
  ASSERT_EQ(LastIoResult, 0);
  ReadTextLine(file, line);
  EXPECT_EQ(line.View(), "other");
  EXPECT_TRUE(TextFileEnd(file));
  CloseTextFile(file);
}

TEST_F(TextFileTest, PathWithAZeroByteOpensNothing) {
  using namespace std::string_literals;
  FolderOf('T').Write("KANDREL.INI", "MAXSIZE=1\r\n");
  TextFile file;
  // The s suffix keeps the zero byte and ".OLD" in the text. Cut at the zero, the path would name
  // the existing KANDREL.INI and the open would succeed.
  OpenTextFile(file, ShortText<255>("T:\\KANDREL.INI\0.OLD"s));
  StoreIoResult();
  EXPECT_EQ(LastIoResult, 3);
  ShortText<255> line("left over");
  ReadTextLine(file, line);
  EXPECT_TRUE(line.Empty());
  EXPECT_TRUE(TextFileEnd(file));
}

}  // namespace
}  // namespace kandrel
