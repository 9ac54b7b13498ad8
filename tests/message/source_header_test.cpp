/*
 * Checks how a message file's header is turned into the global texts for subject, recipient,
 * sender and TO: line, and how a file that can't be read is reported in RunState. Most tests are
 * tables: a message goes into a fresh program folder, its path becomes the program argument, the
 * reader runs, and the globals are compared. Because results travel through globals, the argument
 * and source file name must be set before the reader is called.
 */
#include "message/source_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_state.h"
#include "message/chosen_file.h"
#include "platform/pc.h"
#include "support/program_folder.h"
#include "ui/file_picker.h"

namespace kandrel {
namespace {

using test_support::ProgramFolder;

// Every element gets its own CRLF, so an empty string becomes the empty line that ends a header.
// Cases about LF endings, a missing last line end or Ctrl-Z spell out their text instead.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

/// Nine body lines that are no "TO:" line, so that the next one is the tenth.
std::vector<std::string> NineBodyLines() {
  return {"Hallo,", "", "anbei", "die", "Datei.", "", "Gruss", "", "Kai"};
}

// The tables fill this by position: subject, recipient, sender, TO: line. All four are strings, so
// a swapped pair still compiles.
struct Expected {
  std::string subject;
  std::string recipient;
  std::string sender;
  std::string toLine;
};

struct Case {
  const char* name;
  std::string message;
  Expected expected;
};

// SourceFileName has to be set before the read, because a subject line yields its value plus " - "
// and this name, as in "Urlaub - FOTO.ZIP".
void ReadMessage(ProgramFolder& folder, const std::string& message) {
  folder.WriteFile("QUELLE.MSG", message);
  platform::pc::Pc().Arguments = {"P:\\QUELLE.MSG"};
  SourceFileName = "FOTO.ZIP";
  ReadSourceHeader();
}

void ExpectValues(const Expected& expected) {
  EXPECT_EQ(Subject.View(), expected.subject);
  EXPECT_EQ(Recipient.View(), expected.recipient);
  EXPECT_EQ(Sender.View(), expected.sender);
  EXPECT_EQ(ToLine.View(), expected.toLine);
}

TEST(SourceHeader, HeaderLineCases) {
  // Blanks behind a key go in a fixed order, spaces first and then tabs, so "BET:  \t\t  Hallo"
  // keeps the two spaces after the tabs. A key with no value ends the header just as an empty line
  // does, yet a bare "BET:" still yields " - FOTO.ZIP". The Ctrl-Z literal is split because the B
  // of "BET" would otherwise be read as another hex digit.
  const Case cases[] = {
      {"lower-case key", Lines({"bet: Urlaub", ""}), {"Urlaub - FOTO.ZIP", "", "", ""}},
      {"no blank after the key", Lines({"BET:Urlaub", ""}), {"Urlaub - FOTO.ZIP", "", "", ""}},
      {"all three keys",
       Lines({"EMP: Anna Berg", "Bet: Fotos", "abs: Kai Dorn", "", "Text"}),
       {"Fotos - FOTO.ZIP", "Anna Berg", "Kai Dorn", ""}},
      {"other header lines are ignored",
       Lines({"VON: x", "EMP: Anna", "DATUM: heute", ""}),
       {"", "Anna", "", ""}},
      {"no subject line", Lines({"EMP: Anna", "", "Text"}), {"", "Anna", "", ""}},
      {"the last of a repeated key wins",
       Lines({"EMP: Anna", "EMP: Bert", ""}),
       {"", "Bert", "", ""}},
      {"trailing blanks stay", Lines({"BET: Urlaub  ", ""}), {"Urlaub   - FOTO.ZIP", "", "", ""}},
      {"spaces after a tab stay", Lines({"BET:\t Hallo", ""}), {" Hallo - FOTO.ZIP", "", "", ""}},
      {"a tab after spaces goes", Lines({"BET: \tHallo", ""}), {"Hallo - FOTO.ZIP", "", "", ""}},
      {"spaces after tabs after spaces stay",
       Lines({"BET:  \t\t  Hallo", ""}),
       {"  Hallo - FOTO.ZIP", "", "", ""}},
      {"header ends at the first empty line",
       Lines({"EMP: Anna", "", "BET: Urlaub", "ABS: Kai"}),
       {"", "Anna", "", ""}},
      {"a subject key alone still sets the subject",
       Lines({"BET:", "EMP: Anna", ""}),
       {" - FOTO.ZIP", "", "", ""}},
      {"a key with only blanks ends the header",
       Lines({"ABS: \t", "EMP: Anna", ""}),
       {"", "", "", ""}},
      {"an empty file", "", {"", "", "", ""}},
      {"no header at all", Lines({"", "Text"}), {"", "", "", ""}},
      {"no empty line after the header",
       "EMP: Anna\r\nBET: Urlaub",
       {"Urlaub - FOTO.ZIP", "Anna", "", ""}},
      {"lines ended by LF alone",
       "EMP: Anna\nBET: Urlaub\n\nTO: Liste\n",
       {"Urlaub - FOTO.ZIP", "Anna", "", "TO: Liste"}},
      {"Ctrl-Z ends the file",
       "EMP: Anna\r\n\x1A"
       "BET: Urlaub\r\n",
       {"", "Anna", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder must be new for each case: reading does not clear Sender, yet the case after "all
    // three keys" expects it empty.
    ProgramFolder folder;
    ReadMessage(folder, c.message);
    ExpectValues(c.expected);
    // An empty file or a message without a header is no error.
    EXPECT_EQ(RunState, 0);
  }
}

TEST(SourceHeader, ToLineSearchCases) {
  std::vector<std::string> tenthTo = NineBodyLines();
  tenthTo.push_back("To: Liste");
  // "Ende" takes the tenth place, which pushes the TO: line to the eleventh, one past the search.
  std::vector<std::string> eleventhTo = NineBodyLines();
  eleventhTo.push_back("Ende");
  eleventhTo.push_back("To: Liste");
  // The bare "EMP:" ends the header, so the subject line and eight "Text" lines make nine searched
  // lines. A TO: line added next is the tenth and is found; with one more "Text" before it, it is
  // missed.
  std::vector<std::string> afterEmptyRecipient = {"EMP:", "BET: Urlaub"};
  afterEmptyRecipient.insert(afterEmptyRecipient.end(), 8, "Text");
  std::vector<std::string> tenthAfterEmptyRecipient = afterEmptyRecipient;
  tenthAfterEmptyRecipient.push_back("TO: Liste");
  std::vector<std::string> eleventhAfterEmptyRecipient = afterEmptyRecipient;
  eleventhAfterEmptyRecipient.push_back("Text");
  eleventhAfterEmptyRecipient.push_back("TO: Liste");

  // The body is taken by value, so putting the header in front leaves the caller's vector as it
  // was. Counting starts behind the empty line added here.
  auto withHeader = [](std::vector<std::string> body) {
    body.insert(body.begin(), {"BET: Urlaub", ""});
    return Lines(body);
  };
  const Case cases[] = {
      {"first body line",
       withHeader({"TO: Liste", "Text"}),
       {"Urlaub - FOTO.ZIP", "", "", "TO: Liste"}},
      {"tenth body line", withHeader(tenthTo), {"Urlaub - FOTO.ZIP", "", "", "To: Liste"}},
      {"eleventh body line is too late", withHeader(eleventhTo), {"Urlaub - FOTO.ZIP", "", "", ""}},
      {"a key alone", withHeader({"TO:"}), {"Urlaub - FOTO.ZIP", "", "", "TO:"}},
      {"the whole line as written",
       withHeader({"to: Liste, Gruppe  "}),
       {"Urlaub - FOTO.ZIP", "", "", "to: Liste, Gruppe  "}},
      {"the first of two",
       withHeader({"TO: Eins", "TO: Zwei"}),
       {"Urlaub - FOTO.ZIP", "", "", "TO: Eins"}},
      {"a TO: header line is no body line",
       Lines({"TO: Kopf", "BET: Urlaub", "", "Text"}),
       {"Urlaub - FOTO.ZIP", "", "", ""}},
      {"TO must begin the line", withHeader({" TO: Liste"}), {"Urlaub - FOTO.ZIP", "", "", ""}},
      // The header ends at the empty recipient: the search counts the subject line as line 1.
      {"search starts after an empty key line",
       Lines(tenthAfterEmptyRecipient),
       {"", "", "", "TO: Liste"}},
      {"eleventh line after an empty key line",
       Lines(eleventhAfterEmptyRecipient),
       {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    ReadMessage(folder, c.message);
    ExpectValues(c.expected);
    EXPECT_EQ(RunState, 0);
  }
}

// The subject gives way to the file name behind it, which stays whole with its extension.
TEST(SourceHeader, LongHeaderLineIsCutBeforeItsValueIsTaken) {
  // "BET:" and 251 letters make exactly 255 characters, so the cut falls right before "ABS:
  // Falsch".
  const std::string value(251, 'v');
  ProgramFolder folder;
  ReadMessage(folder, Lines({"BET:" + value + "ABS: Falsch", "EMP: Anna", ""}));
  // " - FOTO.ZIP" is 11 characters long, which leaves 244 of the 251 letters within the 255.
  EXPECT_EQ(Subject.View(), value.substr(0, 255 - 11) + " - FOTO.ZIP");
  EXPECT_EQ(Recipient.View(), "Anna");
  EXPECT_EQ(Sender.View(), "");  // the rest of the long line is no line of its own
}

TEST(SourceHeader, SenderIsNotClearedButSubjectAndRecipientAre) {
  ProgramFolder folder;
  // Old values stand in all four texts, so a cleared one can be told from one left alone. ToLine
  // is cleared too, though the test's name doesn't say so.
  Sender = "Alt";
  Subject = "Alt";
  Recipient = "Alt";
  ToLine = "Alt";
  ReadMessage(folder, Lines({"VON: x", "", "Text"}));
  ExpectValues({"", "", "Alt", ""});
}

// Both entry points must report the same code and leave all four texts untouched, whether the path
// is missing, names a folder, is too long or isn't given.
TEST(SourceHeader, UnreadableMessageGivesCodeSevenAndChangesNothing) {
  struct Failure {
    const char* name;
    std::vector<std::string> arguments;
  } failures[] = {
      {"missing file", {"P:\\FEHLT.MSG"}},
      {"missing folder", {"P:\\FEHLT\\QUELLE.MSG"}},
      {"a folder", {"P:\\POST"}},
      {"a path longer than a text holds", {"P:\\" + std::string(300, 'Q')}},
      {"no argument", {}},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    ProgramFolder folder;
    folder.MakeFolder("POST");
    platform::pc::Pc().Arguments = f.arguments;
    Subject = "S";
    Recipient = "R";
    Sender = "A";
    ToLine = "T";
    ReadSourceHeader();
    EXPECT_EQ(RunState, RunCannotReadMessage);
    ExpectValues({"S", "R", "A", "T"});
    // Cleared so that the code seen next must come from CheckSourceMessage and not from the read
    // before it.
    RunState = 0;
    CheckSourceMessage();
    EXPECT_EQ(RunState, RunCannotReadMessage);
    ExpectValues({"S", "R", "A", "T"});
  }
}

TEST(SourceHeader, CheckOpensAReadableMessageWithoutReadingIt) {
  ProgramFolder folder;
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  // Set by hand, since ReadMessage would also read the header, which this test must avoid.
  platform::pc::Pc().Arguments = {"P:\\QUELLE.MSG"};
  Recipient = "R";
  CheckSourceMessage();
  EXPECT_EQ(RunState, 0);
  // Had the header been read, this would be "Erika".
  EXPECT_EQ(Recipient.View(), "R");
}

// A message in UTF-8 is taken in code page 437; one line that is not UTF-8 makes the whole
// message code page 437, byte for byte.
TEST(SourceHeader, Utf8MessagesAreTakenInCodePage437) {
  // Each character is converted to one byte, for example C3 BC to 81, and one that code page 437
  // lacks becomes a single "?" however many bytes it had. In the last case the body bytes 81 E1
  // are not valid UTF-8, so the header's C3 BC stays as two bytes. Literals are split before an
  // "e" that would otherwise extend the hex escape.
  const Case cases[] = {
      {"UTF-8",
       "EMP: J\xC3\xBCrgen M\xC3\xBCller\r\nBET: Gr\xC3\xBC\xC3\x9F"
       "e\r\nABS: \xC3\x84rger\r\n\r\nTO: \xC3\x96l\r\n",
       {"Gr\x81\xE1"
        "e - FOTO.ZIP",
        "J\x81rgen M\x81ller", "\x8Erger", "TO: \x99l"}},
      {"a character code page 437 lacks",
       "EMP: Erika \xE2\x82\xAC\xE2\x84\xA2 M\xC3\xBCller\r\n\r\n",
       {"", "Erika ?? M\x81ller", "", ""}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "EMP: J\xC3\xBCrgen\r\n\r\n",
       {"", "J\x81rgen", "", ""}},
      {"code page 437", "EMP: J\x81rgen\r\n\r\n", {"", "J\x81rgen", "", ""}},
      {"UTF-8 header, a body line in code page 437",
       "EMP: J\xC3\xBCrgen\r\n\r\nHallo\r\nGr\x81\xE1"
       "e\r\n",
       {"", "J\xC3\xBCrgen", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    ReadMessage(folder, c.message);
    EXPECT_EQ(RunState, 0);
    ExpectValues(c.expected);
  }
}

}  // namespace
}  // namespace kandrel
