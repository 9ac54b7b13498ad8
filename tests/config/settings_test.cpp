/*
 * Checks how ReadSettings turns the text of KANDREL.INI into global settings and a run code. A
 * test fills a ProgramFolder, which the code sees as drive P:, calls ReadSettings and compares
 * globals such as MaxSize, SourceDir and the MimeMap list; RunState is 0 when the settings were
 * accepted. SettingsRun packs these steps together for the usual folder, and tests that need
 * another layout do them by hand. Folders and file must stand before the read, because paths are
 * checked during it.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "support/program_folder.h"

namespace kandrel {
namespace {

using test_support::ProgramFolder;

// Lines that pass every check when the program's folder has DATA and AUTOEXEC.
const std::string ValidMaxSize = "MAXSIZE=16000\r\n";
const std::string ValidSourceDir = "SOURCEDIR=P:\\DATA\r\n";

// Building one performs the whole read. The results lie in globals, so the object itself only
// keeps the folder in place while a test compares them; declared inside a loop, it gives each row
// a new folder.
struct SettingsRun {
  explicit SettingsRun(const std::string& ini, bool withAutoexec = true) {
    folder.MakeFolder("DATA");
    // Without AUTOEXEC the default import folder is not found, and the read ends in
    // RunBadAutoexecDir unless the INI text names an AUTOEXECDIR or an earlier check fails first.
    if (withAutoexec) {
      folder.MakeFolder("AUTOEXEC");
    }
    folder.WriteFile("KANDREL.INI", ini);
    ReadSettings();
  }
  ProgramFolder folder;
};

// Walks the linked list from its head and copies the text of each entry, so the result keeps the
// list's order and can be compared in one step. An empty map gives an empty vector.
std::vector<std::pair<std::string, std::string>> MimeEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (MimeEntry* entry = MimeMap; entry != nullptr; entry = entry->Next) {
    entries.emplace_back(entry->Extension.ToString(), entry->ContentType.ToString());
  }
  return entries;
}

// MaxSize stays 0 here, which would fail the MAXSIZE check; the code is still RunIniUnreadable, so
// the checks do not run when there was no file to read.
TEST(Settings, MissingFileGivesCodeOneWithoutChecks) {
  ProgramFolder folder;
  ReadSettings();
  EXPECT_EQ(RunState, RunIniUnreadable);
  EXPECT_EQ(MaxSize, 0);
  EXPECT_TRUE(SourceDir.Empty());
}

// DOS error 2 means file not found. The subject is the full path with its drive, so the user can
// see which folder was searched.
TEST(Settings, MissingFileNotesItsFullPathAndTheDosError) {
  ProgramFolder folder;
  ReadSettings();
  EXPECT_EQ(RunFailure.Code, RunIniUnreadable);
  EXPECT_EQ(RunFailure.Subject.ToString(), "P:\\KANDREL.INI");
  EXPECT_EQ(RunFailure.Cause, CauseDosError);
  EXPECT_EQ(RunFailure.Number, 2);
}

// The note names the key, the value as written and, for a rejected line, its number.
TEST(Settings, EachFailureNotesKeyValueAndLine) {
  struct Case {
    std::string ini;
    bool withAutoexec;
    uint8_t code;
    std::string key;
    std::string value;
    uint16_t line;
    uint8_t cause;
  } cases[] = {
      {"MAXSIZE=abc\r\n" + ValidSourceDir, true, RunBadMaxSize, "MAXSIZE", "abc", 0, CauseNone},
      {ValidSourceDir, true, RunBadMaxSize, "MAXSIZE", "", 0, CauseValueMissing},
      {ValidMaxSize + "SOURCEDIR=P:\\NOWHERE\r\n", true, RunBadSourceDir, "SOURCEDIR",
       "P:\\NOWHERE\\", 0, CauseNotADirectory},
      {ValidMaxSize, true, RunBadSourceDir, "SOURCEDIR", "", 0, CauseValueMissing},
      // The folder beside the program was looked for and is missing.
      {ValidMaxSize + ValidSourceDir, false, RunBadAutoexecDir, "", "P:\\AUTOEXEC\\", 0,
       CauseNoImportFolder},
      {ValidMaxSize + ValidSourceDir + "AUTOEXECDIR=\r\n", true, RunBadAutoexecDir, "AUTOEXECDIR",
       "", 0, CauseValueMissing},
      {ValidMaxSize + "; note\r\n\r\n" + ValidSourceDir + "COLOR=blue\r\nFOO=1\r\n", true,
       RunUnknownIniCommand, "COLOR", "COLOR=blue", 5, CauseUnknownKey},
      {ValidMaxSize + ValidSourceDir + "MIME:=text/plain\r\n", true, RunUnknownIniCommand,
       "MIME:", "MIME:=text/plain", 3, CauseBadMimeEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    SettingsRun run(c.ini, c.withAutoexec);
    EXPECT_EQ(RunState, c.code);
    EXPECT_EQ(RunFailure.Code, c.code);
    EXPECT_EQ(RunFailure.Key.ToString(), c.key);
    // For a refused SOURCEDIR the subject is the completed path with its closing backslash, not
    // the text as typed; for a missing value it is empty.
    EXPECT_EQ(RunFailure.Subject.ToString(), c.value);
    EXPECT_EQ(RunFailure.Line, c.line);
    EXPECT_EQ(RunFailure.Cause, c.cause);
  }
}

// The dot in 30.000 does not end the number, which reads as 30000. A result of 0 is refused, while
// -5 passes the check and leaves RunState at 0.
TEST(Settings, MaxSizeTakesTheNumberAfterOneSeparator) {
  struct Case {
    std::string line;
    int32_t maxSize;
    uint8_t runState;
  } cases[] = {
      {"maxsize=30000", 30000, 0},        {"MAXSIZE 30000", 30000, 0},
      {"MAXSIZE30000", 0, RunBadMaxSize},  // column 8 is the separator: '0000' remains
      {"MAXSIZE=30.000", 30000, 0},       {"MAXSIZE=-5", -5, 0},
      {"MAXSIZE=", 0, RunBadMaxSize},     {"MAXSIZE", 0, RunBadMaxSize},
      {"MAXSIZES=2000", 2000, 0},  // a longer word beginning with the key is the key
      {"MAXSIZE=abc", 0, RunBadMaxSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A valid SOURCEDIR follows, so that the MAXSIZE line alone decides the code; without it the
    // accepted sizes would end in RunBadSourceDir.
    SettingsRun run(c.line + "\r\n" + ValidSourceDir);
    EXPECT_EQ(MaxSize, c.maxSize);
    EXPECT_EQ(RunState, c.runState);
  }
}

// The value is made a full upper-case path with one closing backslash. The folder SUB does not
// exist, yet P:\DATA\SUB\.. is accepted, so the dots are resolved in the text before the folder is
// looked up. A trailing blank is part of the name, which makes "P:\DATA " a different, missing
// folder.
TEST(Settings, SourceDirIsUpperCasedWithBackslash) {
  struct Case {
    std::string line;
    std::string sourceDir;
    uint8_t runState;
  } cases[] = {
      {"SOURCEDIR=p:\\data", "P:\\DATA\\", 0},
      {"sourcedir=P:\\DATA\\", "P:\\DATA\\", 0},
      {"SOURCEDIR=", "C:\\", 0},  // the root of the current drive, in full form
      {"SOURCEDIR=p:/data", "P:\\DATA\\", 0},
      {"SOURCEDIR=P:/DATA/", "P:\\DATA\\", 0},
      {"SOURCEDIR=P:\\DATA\\SUB\\..", "P:\\DATA\\", 0},
      {"SOURCEDIR=P:\\DATA ", "P:\\DATA \\", RunBadSourceDir},
      {"SOURCEDIR=P:\\NOWHERE", "P:\\NOWHERE\\", RunBadSourceDir},
      {"SOURCEDIR=P:\\KANDREL.INI", "P:\\KANDREL.INI\\", RunBadSourceDir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SettingsRun run(ValidMaxSize + c.line + "\r\n");
    // Compared for refused rows too: the completed path stays in SourceDir when the check fails.
    EXPECT_EQ(SourceDir.View(), c.sourceDir);
    EXPECT_EQ(RunState, c.runState);
  }
}

// Only the default is looked up, and it carries a closing backslash. A written value keeps its
// case and gets no backslash added; just its drive letter and its slashes are changed. A wrong
// folder named here therefore passes the read and shows up later, as RunCannotCreateMessage, when
// the messages are to be written.
TEST(Settings, AutoexecDirDefaultsToTheFolderBesideTheProgram) {
  struct Case {
    const char* name;
    bool withAutoexec;
    std::string lines;
    std::string autoexecDir;
    uint8_t runState;
  } cases[] = {
      {"default present", true, "", "P:\\AUTOEXEC\\", 0},
      {"default absent", false, "", "", RunBadAutoexecDir},
      // Kept as written: of folders that differ in case only, the one named is meant.
      {"explicit value is not checked", false, "autoexecdir=p:\\nowhere\r\n", "P:\\nowhere", 0},
      {"explicit value replaces the default", true, "AUTOEXECDIR=P:\\DATA\r\n", "P:\\DATA", 0},
      {"empty value empties the default", true, "AUTOEXECDIR=\r\n", "", RunBadAutoexecDir},
      {"slashes become backslashes", true, "AUTOEXECDIR=p:/data/\r\n", "P:\\data\\", 0},
      {"a value without drive gets the current one", true, "AUTOEXECDIR=\\OUT\r\n", "C:\\OUT", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run(ValidMaxSize + ValidSourceDir + c.lines, c.withAutoexec);
    EXPECT_EQ(AutoexecDir.View(), c.autoexecDir);
    EXPECT_EQ(RunState, c.runState);
  }
}

// Set up by hand because SettingsRun would make AUTOEXEC a folder or leave it out. A plain file of
// that name must count as absent: AutoexecDir stays empty instead of holding a path that cannot
// take messages.
TEST(Settings, AutoexecDefaultMustBeAFolder) {
  ProgramFolder folder;
  folder.MakeFolder("DATA");
  folder.WriteFile("AUTOEXEC", "not a folder");
  folder.WriteFile("KANDREL.INI", ValidMaxSize + ValidSourceDir);
  ReadSettings();
  EXPECT_TRUE(AutoexecDir.Empty());
  EXPECT_EQ(RunState, RunBadAutoexecDir);
}

TEST(Settings, DefaultsWorkOnADriveWithoutLongNames) {
  // DATA, AUTOEXEC and KANDREL.INI all fit the 8.3 form, so the result must be the same as on a
  // drive with long names.
  ProgramFolder folder(/*longNames=*/false);
  folder.MakeFolder("DATA");
  folder.MakeFolder("AUTOEXEC");
  folder.WriteFile("KANDREL.INI", ValidMaxSize + ValidSourceDir);
  ReadSettings();
  EXPECT_EQ(AutoexecDir.View(), "P:\\AUTOEXEC\\");
  EXPECT_EQ(RunState, 0);
}

// The two files differ in MAXSIZE alone, so the value 2 proves that the one in BIN was read.
// AUTOEXEC exists only under BIN, which ties the default import folder to the program's path as
// well.
TEST(Settings, FileIsReadBesideTheProgramFile) {
  ProgramFolder folder;
  folder.MakeFolder("BIN/AUTOEXEC");
  folder.MakeFolder("DATA");
  folder.WriteFile("KANDREL.INI", "MAXSIZE=1\r\nSOURCEDIR=P:\\DATA\r\n");
  folder.WriteFile("BIN/KANDREL.INI", "MAXSIZE=2\r\nSOURCEDIR=P:\\DATA\r\n");
  // Has to be set before the read, which takes both the INI file's place and the default import
  // folder from it.
  platform::pc::Pc().ProgramPath = "P:\\BIN\\KANDREL.EXE";
  ReadSettings();
  EXPECT_EQ(MaxSize, 2);
  EXPECT_EQ(AutoexecDir.View(), "P:\\BIN\\AUTOEXEC\\");
  EXPECT_EQ(RunState, 0);
}

// Case is ignored for the key only. The trailing blank survives, $FILETIME is stored as plain
// text, and an empty value is allowed.
TEST(Settings, UuLineKeepsItsCaseAndBlanks) {
  struct Case {
    std::string line;
    std::string uuLine;
  } cases[] = {
      {"UULINE=$FILETIME", "$FILETIME"},
      {"uuline=Gesendet mit Kandrel ", "Gesendet mit Kandrel "},
      {"UULINE=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SettingsRun run(ValidMaxSize + ValidSourceDir + c.line + "\r\n");
    EXPECT_EQ(UuLine.View(), c.uuLine);
    EXPECT_EQ(RunState, 0);
  }
}

// Only the first character counts, in either case, so Ux reads as U. Each row compares both
// settings, which shows that a line for one leaves the other at its default: FILENAMES=u gives
// DefaultCode 2 and FileNameCase 1. An empty value is no error.
TEST(Settings, DefaultCodeAndFileNamesTakeOneCharacter) {
  struct Case {
    std::string line;
    uint8_t defaultCode;
    uint8_t fileNameCase;
  } cases[] = {
      {"DEFAULTCODE=u", 1, 0}, {"DEFAULTCODE=U", 1, 0},  {"DEFAULTCODE=B", 2, 0},
      {"DEFAULTCODE=", 2, 0},  {"DEFAULTCODE=Ux", 1, 0}, {"FILENAMES=u", 2, 1},
      {"FILENAMES=D", 2, 2},   {"filenames=d", 2, 2},    {"FILENAMES=L", 2, 0},
      {"FILENAMES=", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SettingsRun run(ValidMaxSize + ValidSourceDir + c.line + "\r\n");
    EXPECT_EQ(DefaultCode, c.defaultCode);
    EXPECT_EQ(FileNameCase, c.fileNameCase);
    EXPECT_EQ(RunState, 0);
  }
}

// The extension is upper-cased and cut to three characters, so jpeg becomes JPE. The content type
// keeps its case and at most 64 characters: of the 70 written here, the last 6 are dropped. A
// semicolon inside the value does not start a comment.
TEST(Settings, MimeLinesBecomeEntries) {
  const std::string longType(70, 't');
  struct Case {
    std::string line;
    std::string extension;
    std::string contentType;
  } cases[] = {
      {"MIME:gif=image/gif", "GIF", "image/gif"},
      {"MIME:jpeg=image/jpeg", "JPE", "image/jpeg"},
      {"mime:Txt=Text/Plain", "TXT", "Text/Plain"},
      {"MIME:txt=text/plain; charset=ibm437", "TXT", "text/plain; charset=ibm437"},
      {"MIME:z=", "Z", ""},
      {"MIME:bin=" + longType, "BIN", longType.substr(0, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SettingsRun run(ValidMaxSize + ValidSourceDir + c.line + "\r\n");
    // Must be an ASSERT, since the next lines follow the pointer.
    ASSERT_NE(MimeMap, nullptr);
    EXPECT_EQ(MimeMap->Extension.View(), c.extension);
    EXPECT_EQ(MimeMap->ContentType.View(), c.contentType);
    EXPECT_EQ(MimeMap->Next, nullptr);
    EXPECT_EQ(RunState, 0);
  }
}

// Entries are added at the end of the list; adding them at the front would give PDF, GIF, ZIP. The
// other keys between the MIME lines do not disturb the order.
TEST(Settings, MimeMapKeepsFileOrder) {
  SettingsRun run("MIME:zip=application/zip\r\n" + ValidMaxSize + "MIME:gif=image/gif\r\n" +
                  ValidSourceDir + "MIME:pdf=application/pdf\r\n");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"ZIP", "application/zip"}, {"GIF", "image/gif"}, {"PDF", "application/pdf"}};
  EXPECT_EQ(MimeEntries(), expected);
  EXPECT_EQ(RunState, 0);
}

TEST(Settings, ResetSettingsEmptiesTheMimeMap) {
  SettingsRun run(ValidMaxSize + ValidSourceDir +
                  "MIME:gif=image/gif\r\nMIME:zip=application/zip\r\n");
  // Shows that there was something to empty; otherwise the null pointer below would prove nothing.
  ASSERT_EQ(MimeEntries().size(), 2u);
  ResetSettings();
  EXPECT_EQ(MimeMap, nullptr);
  EXPECT_EQ(MaxSize, 0);
  EXPECT_EQ(DefaultCode, 2);
}

// The bad line follows valid settings, so the later checks pass and cannot replace its code. A
// blank or tab before a key makes it unknown, and MAXSIZ is too short to match although the longer
// MAXSIZES does.
TEST(Settings, RejectedLinesGiveCodeEight) {
  struct Case {
    std::string line;
  } cases[] = {
      {"MIME:=text/plain"},
      {"MIME:TXT"},
      {" MAXSIZE=30000"},  // nothing is trimmed
      {"FOO=1"},
      {"MAXSIZ=30000"},
      {"\tUULINE=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SettingsRun run(ValidMaxSize + ValidSourceDir + c.line + "\r\n");
    EXPECT_EQ(RunState, RunUnknownIniCommand);
    EXPECT_EQ(MimeMap, nullptr);
  }
}

// Reading stops at FOO=1. Had it gone on, the later MAXSIZE would have won and MaxSize would be
// 999.
TEST(Settings, LinesAfterARejectedLineAreSkipped) {
  SettingsRun run(ValidMaxSize + ValidSourceDir + "FOO=1\r\nMAXSIZE=999\r\nMIME:gif=image/gif\r\n");
  EXPECT_EQ(MaxSize, 16000);
  EXPECT_EQ(MimeMap, nullptr);
  EXPECT_EQ(RunState, RunUnknownIniCommand);
}

// The checks run after reading, in the order MAXSIZE, SOURCEDIR, import folder, and the first to
// fail sets the code. RunUnknownIniCommand remains only when all three pass. With FOO=1 as the
// first line, reading ends before MAXSIZE, the size stays 0 and the code becomes RunBadMaxSize.
TEST(Settings, ChecksRunInOrderAndReplaceCodeEight) {
  struct Case {
    const char* name;
    bool withAutoexec;
    std::string ini;
    uint8_t runState;
  } cases[] = {
      {"empty file", true, "", RunBadMaxSize},
      {"all three fail", false, "SOURCEDIR=P:\\NOWHERE\r\n", RunBadMaxSize},
      {"source dir and autoexec fail", false, "MAXSIZE=1\r\nSOURCEDIR=P:\\NOWHERE\r\n",
       RunBadSourceDir},
      {"no source dir line", true, "MAXSIZE=1\r\n", RunBadSourceDir},
      {"unknown line before the only MAXSIZE", true, "FOO=1\r\n" + ValidMaxSize + ValidSourceDir,
       RunBadMaxSize},
      {"unknown line, then autoexec missing", false, ValidMaxSize + ValidSourceDir + "FOO=1\r\n",
       RunBadAutoexecDir},
      {"unknown line after valid settings", true,
       ValidMaxSize + ValidSourceDir + "AUTOEXECDIR=P:\\DATA\r\nFOO=1\r\n", RunUnknownIniCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run(c.ini, c.withAutoexec);
    EXPECT_EQ(RunState, c.runState);
  }
}

// The folder NOWHERE does no harm because paths are checked once the whole file is read, when the
// later SOURCEDIR has already replaced it.
TEST(Settings, LaterLinesReplaceEarlierOnes) {
  SettingsRun run("MAXSIZE=1000\r\nSOURCEDIR=P:\\NOWHERE\r\nMAXSIZE=2000\r\n" + ValidSourceDir +
                  "UULINE=a\r\nUULINE=b\r\nDEFAULTCODE=U\r\nDEFAULTCODE=B\r\n");
  EXPECT_EQ(MaxSize, 2000);
  EXPECT_EQ(SourceDir.View(), "P:\\DATA\\");
  EXPECT_EQ(UuLine.View(), "b");
  EXPECT_EQ(DefaultCode, 2);
  EXPECT_EQ(RunState, 0);
}

// The long line is cut at 255 characters: UULINE= takes 7, so 248 remain for the value. FOO=1
// behind them is dropped with the rest of the line; read as a line of its own it would give
// RunUnknownIniCommand.
TEST(Settings, FileFormatCases) {
  struct Case {
    const char* name;
    std::string ini;
    int32_t maxSize;
    std::string uuLine;
    uint8_t runState;
  } cases[] = {
      {"comment and empty lines", "; MAXSIZE=1\r\n\r\n" + ValidMaxSize + ValidSourceDir, 16000, "",
       0},
      {"a comment after the valid lines", ValidMaxSize + ValidSourceDir + "; MAXSIZE=1\r\n", 16000,
       "", 0},
      {"lines ended by LF alone", "MAXSIZE=1234\nSOURCEDIR=P:\\DATA\nUULINE=x\n", 1234, "x", 0},
      {"lines ended by CR alone", "MAXSIZE=1234\rSOURCEDIR=P:\\DATA\rUULINE=x\r", 1234, "x", 0},
      {"last line without line end", ValidMaxSize + ValidSourceDir + "UULINE=end", 16000, "end", 0},
      {"Ctrl-Z ends the file", ValidMaxSize + ValidSourceDir + "UULINE=x\r\n\x1A" + "FOO=1\r\n",
       16000, "x", 0},
      {"a long line keeps 255 characters, its rest is skipped",
       ValidMaxSize + ValidSourceDir + "UULINE=" + std::string(248, 'u') + "FOO=1\r\n", 16000,
       std::string(248, 'u'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run(c.ini);
    EXPECT_EQ(MaxSize, c.maxSize);
    EXPECT_EQ(UuLine.View(), c.uuLine);
    EXPECT_EQ(RunState, c.runState);
  }
}

// An editor that writes UTF-8 gives the same settings as one that writes code page 437: a
// file that is valid UTF-8 with more than ASCII in it is turned into code page 437, a
// character code page 437 lacks fails its line as an unknown key does, and a byte-order
// mark before the first line is skipped.
TEST(Settings, Utf8AndCodePageFilesGiveTheSameSettings) {
  // The literal is split before the e, which the compiler would otherwise read as another hex
  // digit of the escape.
  const std::string greetingsUtf8 =
      "Gr\xc3\xbc\xc3\x9f"
      "e";
  const std::string greetingsCp437 =
      "Gr\x81\xe1"
      "e";
  const std::string bom = "\xef\xbb\xbf";
  const std::string umlauts = "\xc3\xa4";  // two bytes in UTF-8, one character
  // The choice of encoding holds for the whole file. In the bytes C3 84 81 the first two form a
  // UTF-8 character, but the lone 81 is not valid, so all three are kept as code page 437. In the
  // expected paths the umlaut bytes stay as they are while the ASCII letters turn upper case.
  struct Case {
    const char* name;
    std::string ini;
    std::string sourceDir;
    std::string uuLine;
    uint8_t runState;
  } cases[] = {
      {"UTF-8 umlaut path", ValidMaxSize + "SOURCEDIR=P:\\" + greetingsUtf8 + "\r\n",
       "P:\\GR\x81\xe1"
       "E\\",
       "", 0},
      {"code page 437 umlaut path", ValidMaxSize + "SOURCEDIR=P:\\" + greetingsCp437 + "\r\n",
       "P:\\GR\x81\xe1"
       "E\\",
       "", 0},
      {"UTF-8 value keeps its case as written",
       ValidMaxSize + ValidSourceDir + "UULINE=" + greetingsUtf8 + "\r\n", "P:\\DATA\\",
       greetingsCp437, 0},
      {"code page 437 bytes that are no UTF-8 stay as they are",
       ValidMaxSize + ValidSourceDir + "UULINE=\xc3\x84\x81\r\n", "P:\\DATA\\", "\xc3\x84\x81", 0},
      {"byte-order mark before the first line", bom + ValidMaxSize + ValidSourceDir, "P:\\DATA\\",
       "", 0},
      {"byte-order mark before an umlaut path",
       bom + ValidMaxSize + "SOURCEDIR=P:\\" + greetingsUtf8 + "\r\n",
       "P:\\GR\x81\xe1"
       "E\\",
       "", 0},
      {"a character code page 437 lacks fails its line",
       ValidMaxSize + ValidSourceDir + "UULINE=Preis \xe2\x82\xac\r\n", "P:\\DATA\\", "",
       RunUnknownIniCommand},
      {"in a comment it is ignored",
       "; Preis \xe2\x82\xac\r\n" + ValidMaxSize + ValidSourceDir + "UULINE=" + greetingsUtf8 +
           "\r\n",
       "P:\\DATA\\", greetingsCp437, 0},
      {"a UTF-8 line of more than 255 bytes keeps 255 characters",
       ValidMaxSize + ValidSourceDir + "UULINE=" +
           [&] {
             std::string many;
             // Makes 260 characters in 520 bytes. The text is converted first and cut afterwards,
             // so 255 - 7 = 248 characters remain; a cut at 255 bytes would have left only 124.
             for (int i = 0; i < 260; ++i) {
               many += umlauts;
             }
             return many;
           }() +
           "\r\n",
       "P:\\DATA\\", std::string(248, '\x84'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    folder.MakeFolder("DATA");
    folder.MakeFolder("AUTOEXEC");
    // The host folder has its UTF-8 name, while SOURCEDIR reaches it through the code page 437
    // form, so the lookup has to translate between the two.
    folder.MakeFolder(greetingsUtf8);
    folder.WriteFile("KANDREL.INI", c.ini);
    ReadSettings();
    // Holds in the failing row as well, because its MAXSIZE line comes before the rejected one.
    EXPECT_EQ(MaxSize, 16000);
    EXPECT_EQ(SourceDir.View(), c.sourceDir);
    EXPECT_EQ(UuLine.View(), c.uuLine);
    EXPECT_EQ(RunState, c.runState);
  }
}

}  // namespace
}  // namespace kandrel
