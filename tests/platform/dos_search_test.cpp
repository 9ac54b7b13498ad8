// The directory searches, classic and long, over both host files, and their freshness where
// the host reports a folder's changes and where only its times tell them.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/dos_fixture.h"
#include "platform/folder_watch.h"

namespace kandrel::platform::dos {
namespace {

// Builds a real host folder, looks at it through drive T: with the classic and the long search,
// and compares names, order, attributes, sizes and errors. The folder changes in two ways: by
// plain host calls, which stand for other programs, and by the DOS calls themselves. A classic
// search keeps its place with the current transfer area, a long one under a handle. DosSearchTest
// runs over both kinds of host files, DosFreshnessTest also over both ways of learning of changes,
// so its tests look again right after a change, with no pause between.
class DosSearchTest : public DosSearchHelpers, public ::testing::WithParamInterface<host::Kind> {
 protected:
  void SetUp() override {
    DosSearchHelpers::SetUp();
    // Chosen after the base has set up, so that this choice is the one in force when the test body
    // starts.
    host::UseHostFiles(GetParam());
  }
};
INSTANTIATE_TEST_SUITE_P(HostFiles, DosSearchTest, BothHostFiles, HostFilesParamName);

// Entries come in byte order of their host names, not of their aliases: "Long File Name.txt",
// "Sub", "b.txt", as capitals sort before small letters. B.TXT is therefore last.
TEST_P(DosSearchTest, ClassicSearchListsAliasesWithTheirRecord) {
  folder.Write("Long File Name.txt", std::string(1234, 'x'));
  folder.Write("b.txt");
  folder.MakeFolder("Sub");
  std::vector<Listed> listed = Classic("T:\\*.*", 0x3F);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Name, "LONGFI~1.TXT");
  EXPECT_EQ(listed[0].Attributes, 0x20);
  EXPECT_EQ(listed[0].Size, 1234u);
  EXPECT_EQ(listed[1].Name, "SUB");
  EXPECT_EQ(listed[1].Attributes, 0x10);
  EXPECT_EQ(listed[2].Name, "B.TXT");
  // The listed time is compared with the one an open handle gives, which keeps time zones and
  // rounding out of the test.
  HandleReply opened = OpenFile("T:\\LONGFI~1.TXT", 0);
  FileTimeReply packed = GetFileDateTime(opened.Handle);
  EXPECT_EQ(listed[0].Time, packed.Time);
  EXPECT_EQ(listed[0].Date, packed.Date);
  // Two zeros would pass the comparisons above. A packed date has a month and a day of at least 1,
  // so a real one is not 0.
  EXPECT_NE(listed[0].Date, 0);
}

TEST_P(DosSearchTest, ClassicPatternsAreMatchedAsFileControlBlocks) {
  for (const char* name :
       {"readme.txt", "README", "notes.md", "a1.txt", "ab.txt", "abc.txt", "Long Name.text"}) {
    folder.Write(name);
  }
  struct Case {
    const char* Pattern;
    Names Expected;
  } cases[] = {
      {"T:\\*.*",
       {"LONGNA~1.TEX", "README", "A1.TXT", "AB.TXT", "ABC.TXT", "NOTES.MD", "README.TXT"}},
      {"T:\\*", {"README"}},  // a blank extension matches only names without one
      {"T:\\*.TXT", {"A1.TXT", "AB.TXT", "ABC.TXT", "README.TXT"}},
      {"T:\\a?.txt", {"A1.TXT", "AB.TXT"}},
      {"T:\\A??.*", {"A1.TXT", "AB.TXT", "ABC.TXT"}},
      {"T:\\LONG*.*", {"LONGNA~1.TEX"}},
      {"T:\\readme.txt", {"README.TXT"}},
      {"T:\\longna~1.tex", {"LONGNA~1.TEX"}},
      {"T:\\*.M?", {"NOTES.MD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(ClassicNames(c.Pattern, 0x3F), c.Expected);
  }
}

// Hidden entries, folders and the label appear only when the mask has their bit (0x02, 0x10,
// 0x08). The read-only bit filters nothing: LOCKED.TXT is listed under mask 0x00 too. Mask 0x08
// adds the label to the normal files instead of listing it alone.
TEST_P(DosSearchTest, ClassicAttributeRules) {
  drives::DriveProperties properties;
  // Eleven characters fill the 8.3 fields exactly, so the classic search shows the label with a
  // dot after the eighth: KANDRELD.ISK.
  properties.VolumeLabel = "KANDRELDISK";
  Mount(properties);
  folder.Write("file.txt");
  folder.Write(".hidden");
  folder.Write("locked.txt");
  // A host file without write permission is what shows as read-only, here 0x20 with 0x01, or 0x21.
  chmod(folder.Host("locked.txt").c_str(), 0444);
  folder.MakeFolder("Dir");
  folder.Write("Dir/inner.txt");
  struct Case {
    const char* Pattern;
    uint16_t Mask;
    Names Expected;
  } cases[] = {
      {"T:\\*.*", 0x00, {"FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x01, {"FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x02, {"HIDDEN~1", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x10, {"DIR", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x08, {"KANDRELD.ISK", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x3F, {"KANDRELD.ISK", "HIDDEN~1", "DIR", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\DIR\\*.*", 0x3F, {".", "..", "INNER.TXT"}},  // no label outside the root
      {"T:\\DIR\\*.*", 0x00, {"INNER.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Pattern << " mask " << c.Mask);
    EXPECT_EQ(ClassicNames(c.Pattern, c.Mask), c.Expected);
  }
  std::vector<Listed> listed = Classic("T:\\*.*", 0x3F);
  // The places follow the 0x3F row above: 0 is the label, 1 the hidden file (0x20 with 0x02), 4
  // the locked one.
  EXPECT_EQ(listed[0].Attributes, 0x08);
  EXPECT_EQ(listed[1].Attributes, 0x22);
  EXPECT_EQ(listed[4].Attributes, 0x21);
}

// The classic search tells two kinds of failure apart: a pattern with wildcards that matches
// nothing ends with no more files, while a plain name that is missing is file not found. A missing
// folder, or a file used as one, is path not found.
TEST_P(DosSearchTest, ClassicSearchErrors) {
  folder.MakeFolder("Dir");
  folder.Write("Dir/file.txt");
  uint16_t lastError = 0;
  EXPECT_TRUE(Classic("T:\\Dir\\*.zip", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrNoMoreFiles);
  EXPECT_TRUE(Classic("T:\\Dir\\missing.txt", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrFileNotFound);
  EXPECT_TRUE(Classic("T:\\None\\*.*", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrPathNotFound);
  EXPECT_TRUE(Classic("T:\\Dir\\file.txt\\*.*", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrPathNotFound);
  EXPECT_TRUE(Classic("Q:\\*.*", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrInvalidDrive);
  uint8_t area[43];
  // FindFirst and FindNext take no area as argument, so it has to be set before the first of them.
  SetTransferArea(area);
  ASSERT_EQ(FindFirst("T:\\Dir\\file.txt", 0).Error, 0);
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);  // and it stays ended
}

TEST_P(DosSearchTest, TwoClassicSearchesRunSideBySideInTheirOwnAreas) {
  folder.Write("a.txt");
  folder.Write("b.txt");
  folder.MakeFolder("Dir");
  folder.Write("Dir/c.txt");
  // The found name starts at byte 30 of the area and takes 13 bytes with its closing zero (8, a
  // dot, 3, the zero), which makes up the 43.
  uint8_t outer[43], inner[43];
  SetTransferArea(outer);
  ASSERT_EQ(FindFirst("T:\\*.TXT", 0).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(outer + 30), "A.TXT");
  SetTransferArea(inner);
  ASSERT_EQ(FindFirst("T:\\DIR\\*.TXT", 0).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(inner + 30), "C.TXT");
  // FindNext has no argument that names a search. Setting the outer area again is what resumes the
  // outer search, at B.TXT, although the inner one has run since.
  SetTransferArea(outer);
  ASSERT_EQ(FindNext().Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(outer + 30), "B.TXT");
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);
  SetTransferArea(inner);
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);
}

TEST_P(DosSearchTest, LongSearchShowsLongNamesWithTheirCase) {
  folder.Write("Long File Name.txt", "12345");
  folder.Write("README.TXT");
  folder.Write("readme.md");
  folder.MakeFolder("Sub Folder");
  std::vector<LongListed> listed = Long("T:\\*.*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].LongName, "Long File Name.txt");
  EXPECT_EQ(listed[0].ShortName, "LONGFI~1.TXT");
  EXPECT_EQ(listed[0].SizeLow, 5u);
  EXPECT_EQ(listed[0].Attributes, 0x20u);
  EXPECT_EQ(listed[1].LongName, "README.TXT");
  // An empty short name tells the program that there is no separate alias. Case counts for this:
  // readme.md below does get README.MD.
  EXPECT_EQ(listed[1].ShortName, "");  // the long name is its own 8.3 name
  EXPECT_EQ(listed[2].LongName, "Sub Folder");
  EXPECT_EQ(listed[2].Attributes, 0x10u);
  EXPECT_EQ(listed[3].LongName, "readme.md");
  EXPECT_EQ(listed[3].ShortName, "README.MD");
  struct stat info {};
  stat(folder.Host("Long File Name.txt").c_str(), &info);
  // The long search gives times as 100-nanosecond ticks since 1601. The host's seconds since 1970
  // are moved by the seconds between the two years and multiplied by ten million; the nanoseconds
  // are divided by 100, so 250 of them give 2 ticks.
  uint64_t fileTime = (static_cast<uint64_t>(info.st_mtim.tv_sec) + 11644473600u) * 10000000u +
                      static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
  EXPECT_EQ(listed[0].WriteTime, fileTime);
}

// Long patterns run over the whole name and not over 8.3 fields: *.* and noext.* match a name
// without a dot, and *.tar.* finds a dot in the middle. Case is ignored. A match by alias, as with
// MYREPO~1.DOC, still returns the long name.
TEST_P(DosSearchTest, LongPatternsMatchLongNamesAndAliases) {
  for (const char* name : {"My Report.doc", "noext", "a.txt", "ab.txt", "Archive.tar.gz"}) {
    folder.Write(name);
  }
  struct Case {
    const char* Pattern;
    Names Expected;
  } cases[] = {
      {"T:\\*.*", {"Archive.tar.gz", "My Report.doc", "a.txt", "ab.txt", "noext"}},
      {"T:\\*", {"Archive.tar.gz", "My Report.doc", "a.txt", "ab.txt", "noext"}},
      {"T:\\*.DOC", {"My Report.doc"}},
      {"T:\\my*", {"My Report.doc"}},
      {"T:\\MYREPO~1.DOC", {"My Report.doc"}},
      {"T:\\?.txt", {"a.txt"}},
      {"T:\\*.gz", {"Archive.tar.gz"}},
      {"T:\\*.tar.*", {"Archive.tar.gz"}},
      {"T:\\noext.*", {"noext"}},
      {"T:\\*e*", {"Archive.tar.gz", "My Report.doc", "noext"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(LongNames(c.Pattern), c.Expected);
  }
}

// A name without wildcards reaches every entry a walk would: long names equal but for case
// in byte order of the host names, and an alias.
TEST_P(DosSearchTest, ALongNameWithoutWildcardsFindsWhatAWalkFinds) {
  // Three of the names differ only in case, so the host folder has to tell case apart. By bytes R
  // sorts before r and E before e, which puts README.TXT first, ReadMe.txt second and readme.txt
  // last.
  for (const char* name : {"readme.txt", "README.TXT", "ReadMe.txt", "Long File Name.txt"}) {
    folder.Write(name);
  }
  folder.MakeFolder("Sub");
  struct Case {
    const char* Pattern;
    Names Expected;
  } cases[] = {
      {"T:\\readme.txt", {"README.TXT", "ReadMe.txt", "readme.txt"}},
      {"T:\\long file name.TXT", {"Long File Name.txt"}},
      {"T:\\LONGFI~1.TXT", {"Long File Name.txt"}},
      {"T:\\sub", {"Sub"}},
      {"T:\\Sub\\..", {".."}},
      {"T:\\missing.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(LongNames(c.Pattern), c.Expected);
  }
}

// The names-only format gives what the names say (name, kind, hidden bit, the aliases handed
// out) and leaves size, times and the read-only bit at 0, unless the read-only bit is
// required, which the host then answers. A numbered alias nobody asked for stays unsaid, and
// is the same when it is asked for later.
TEST_P(DosSearchTest, TheNamesOnlyFormatLeavesOutWhatOnlyTheHostKnows) {
  folder.Write("Long File Name.txt", "12345");
  folder.Write("Long File Name2.txt", "12");
  folder.Write(".hidden", "123");
  folder.Write("locked.txt", "1");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  folder.MakeFolder("Dir");
  // In byte order the five are .hidden, Dir, the two long names (the dot sorts before the 2) and
  // locked.txt, hence the places 2 and 4 below.
  std::vector<LongListed> first = Long("T:\\*.*", 0x3F, 0, nullptr, LongNamesOnly);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[2].LongName, "Long File Name.txt");
  // This alias needs a number and none has been handed out yet, so it is left empty. LOCKED.TXT
  // below follows from the name alone and can be given at once.
  EXPECT_EQ(first[2].ShortName, "");
  EXPECT_EQ(first[4].LongName, "locked.txt");
  EXPECT_EQ(first[4].ShortName, "LOCKED.TXT");
  // Asks for the second long name first. If this lookup numbered it on the spot, it would take ~1,
  // and the whole listing below would no longer give it ~2.
  EXPECT_EQ(LongNames("T:\\Long File Name2.txt"), Names{"Long File Name2.txt"});
  std::vector<LongListed> whole = Long("T:\\*.*", 0x3F, 0);
  EXPECT_EQ(whole[2].ShortName, "LONGFI~1.TXT");
  EXPECT_EQ(whole[3].ShortName, "LONGFI~2.TXT");
  // Taken again now that the whole listing has handed out the numbers: this time the short names
  // must agree in both formats.
  std::vector<LongListed> names = Long("T:\\*.*", 0x3F, 0, nullptr, LongNamesOnly);
  ASSERT_EQ(names.size(), whole.size());
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(whole[k].LongName);
    EXPECT_EQ(names[k].LongName, whole[k].LongName);
    EXPECT_EQ(names[k].ShortName, whole[k].ShortName);
    // Only the read-only bit may differ: locked.txt is 0x21 in the whole listing and 0x20 here,
    // while the hidden and folder bits stay.
    EXPECT_EQ(names[k].Attributes, whole[k].Attributes & ~uint32_t{AttrReadOnly});
    EXPECT_EQ(names[k].SizeLow, 0u);
    EXPECT_EQ(names[k].WriteTime, 0u);
    // Shows that the zeros above come from the format and not from files without a time.
    EXPECT_NE(whole[k].WriteTime, 0u);
  }
  ASSERT_EQ(whole[4].LongName, "locked.txt");
  EXPECT_EQ(whole[4].Attributes & AttrReadOnly, AttrReadOnly);
  // With the read-only bit required, the names alone cannot decide which entries match, so
  // locked.txt has to be told from the others even in this format.
  std::vector<LongListed> locked = Long("T:\\*.*", 0x3F, AttrReadOnly, nullptr, LongNamesOnly);
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0].LongName, "locked.txt");
}

TEST_P(DosSearchTest, LongAttributeRulesAndTheSpecialEntries) {
  drives::DriveProperties properties;
  properties.VolumeLabel = "MY DISK";
  Mount(properties);
  folder.Write("file.txt");
  folder.Write(".hidden");
  folder.MakeFolder("Dir");
  folder.Write("Dir/inner.txt");
  struct Case {
    const char* Pattern;
    // Bits an entry may carry: a hidden file, folder or label whose bit is missing here is left
    // out. A normal file passes with 0x00, and 0x37 is 0x3F without the label's 0x08.
    uint8_t Allowed;
    // Bits an entry must carry, with 0 asking for none. Under 0x3F, 0x10 leaves just the folders,
    // among them the . and .. of a subfolder.
    uint8_t Required;
    Names Expected;
  } cases[] = {
      {"T:\\*", 0x00, 0, {"file.txt"}},
      {"T:\\*", 0x02, 0, {".hidden", "file.txt"}},
      {"T:\\*", 0x10, 0, {"Dir", "file.txt"}},
      {"T:\\*", 0x3F, 0, {"MY DISK", ".hidden", "Dir", "file.txt"}},
      {"T:\\*", 0x37, 0, {".hidden", "Dir", "file.txt"}},
      {"T:\\*", 0x3F, 0x10, {"Dir"}},
      {"T:\\*", 0x3F, 0x02, {".hidden"}},
      {"T:\\Dir\\*", 0x3F, 0, {".", "..", "inner.txt"}},
      {"T:\\Dir\\*", 0x3F, 0x10, {".", ".."}},
  };
  for (const Case& c : cases) {
    // The casts make the masks print as numbers; a uint8_t would go into the stream as a
    // character.
    SCOPED_TRACE(testing::Message()
                 << c.Pattern << " " << int(c.Allowed) << "/" << int(c.Required));
    EXPECT_EQ(LongNames(c.Pattern, c.Allowed, c.Required), c.Expected);
  }
  // The label comes first in the root, before names that sort lower by bytes, and is known by its
  // attribute 0x08 alone.
  EXPECT_EQ(Long("T:\\*", 0x3F, 0)[0].Attributes, 0x08u);
}

TEST_P(DosSearchTest, LongSearchErrorsAndHandles) {
  folder.Write("file.txt");
  uint16_t error = 0;
  // Unlike the classic search, the long one reports file not found when a wildcard pattern matches
  // nothing.
  Long("T:\\*.zip", 0x3F, 0, &error);
  EXPECT_EQ(error, ErrFileNotFound);
  Long("T:\\none\\*", 0x3F, 0, &error);
  EXPECT_EQ(error, ErrPathNotFound);
  Long("Q:\\*", 0x3F, 0, &error);
  EXPECT_EQ(error, ErrInvalidDrive);
  uint8_t data[LongFindDataSize];
  // The searches so far have failed and so left no handle behind; a handle that is not open is
  // refused by next and close alike.
  EXPECT_EQ(LfnFindNext(1, 0, data).Error, ErrInvalidHandle);
  EXPECT_EQ(LfnFindClose(1).Error, ErrInvalidHandle);
  std::vector<uint16_t> open;
  // Opens searches without closing them until the table is full. The limit itself is not fixed
  // here, only that at least four fit.
  for (;;) {
    LfnFindReply reply = LfnFindFirst("T:\\*", 0x3F, 0, 0, data);
    if (reply.Error != 0) {
      EXPECT_EQ(reply.Error, ErrTooManyOpenFiles);
      break;
    }
    open.push_back(reply.Handle);
    // Ends the loop with a failure if the limit is never reported, instead of letting it run on.
    ASSERT_LT(open.size(), 1000u);
  }
  EXPECT_GE(open.size(), 4u);
  EXPECT_EQ(LfnFindClose(open[1]).Error, 0);
  EXPECT_EQ(LfnFindClose(open[1]).Error, ErrInvalidHandle);
  // The table was full, so the slot just closed is the one free place and its handle must come
  // back.
  EXPECT_EQ(LfnFindFirst("T:\\*", 0x3F, 0, 0, data).Handle, open[1]);
  // open[0] was never closed, so only the reset can have made its handle invalid.
  ResetDos();
  EXPECT_EQ(LfnFindNext(open[0], 0, data).Error, ErrInvalidHandle);
}

TEST_P(DosSearchTest, NamesDosCannotHoldReachTheProgramOnlyByAlias) {
  folder.Write("line\nbreak.txt", "newline");
  folder.Write("say \"hi\".txt", "quote");
  std::vector<LongListed> listed = Long("T:\\*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 2u);
  // The alias stands in the long name field too, since the host name has a character DOS does not
  // allow. That character becomes an underscore and blanks are dropped: LINE_B and SAY_HI, each
  // with ~1.
  EXPECT_EQ(listed[0].LongName, "LINE_B~1.TXT");
  EXPECT_EQ(listed[1].LongName, "SAY_HI~1.TXT");
  EXPECT_EQ(ClassicNames("T:\\*.*", 0x3F), (Names{"LINE_B~1.TXT", "SAY_HI~1.TXT"}));
  HandleReply opened = OpenFile("T:\\SAY_HI~1.TXT", 0);
  ASSERT_EQ(opened.Error, 0);
  EXPECT_EQ(ReadText(opened.Handle, 20), "quote");
  // The host's own spelling is refused although the file is there, so the alias is the one way to
  // it.
  EXPECT_EQ(OpenFile("T:\\say \"hi\".txt", 0).Error, ErrFileNotFound);
  EXPECT_EQ(OpenFile("T:\\line\nbreak.txt", 0).Error, ErrFileNotFound);
}

TEST_P(DosSearchTest, DriveWithoutLongNamesListsAliasesInTheClassicSearch) {
  MountWithoutLongNames();
  folder.Write("Long File Name.txt");
  folder.Write("SHORT.TXT");
  EXPECT_EQ(ClassicNames("T:\\*.*", 0x3F), (Names{"LONGFI~1.TXT", "SHORT.TXT"}));
  EXPECT_EQ(GetAttributes("T:\\LONGFI~1.TXT").Error, 0);
}

TEST_P(DosSearchTest, SizesPastFourGibibytes) {
  int fd = open(folder.Host("huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length without writing the data, so that five gibibytes need hardly any disk space on
  // a host with sparse files.
  ASSERT_EQ(ftruncate(fd, (5LL << 30) + 7), 0);
  close(fd);
  std::vector<Listed> classic = Classic("T:\\*.*", 0x3F);
  ASSERT_EQ(classic.size(), 1u);
  // The classic record has 32 bits for the size. It stops at the largest value; cut to its low
  // half the size would read 0x40000007, about one gibibyte.
  EXPECT_EQ(classic[0].Size, 0xFFFFFFFFu);
  std::vector<LongListed> listed = Long("T:\\*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 1u);
  // Five gibibytes and 7 bytes are 0x140000007: the high half is 1, the low half 0x40000007.
  EXPECT_EQ(listed[0].SizeHigh, 1u);
  EXPECT_EQ(listed[0].SizeLow, 0x40000007u);
}

TEST_P(DosSearchTest, PipesAndSocketsAreNotListed) {
  folder.Write("real.txt");
  mkfifo(folder.Host("pipe").c_str(), 0644);
  // The link itself is no pipe, so it is left out only if it is judged by what it points to.
  symlink("pipe", folder.Host("link to pipe").c_str());
  EXPECT_EQ(LongNames("T:\\*"), (Names{"real.txt"}));
  EXPECT_EQ(ClassicNames("T:\\*.*", 0x3F), (Names{"REAL.TXT"}));
  EXPECT_EQ(GetAttributes("T:\\pipe").Error, ErrFileNotFound);
}

// What a folder holds reaches the program whether the host reports the folder's changes or
// only its folder times tell them.
class DosFreshnessTest : public DosSearchHelpers,
                         public ::testing::WithParamInterface<std::tuple<bool, host::Kind>> {
 protected:
  // The first parameter chooses how changes become known, the second the host files. Both are set
  // before the test body touches the folder, so no listing is made under another choice.
  void SetUp() override {
    DosSearchHelpers::SetUp();
    drives::UseFolderWatch(std::get<0>(GetParam()) ? drives::WatchKind::HostReports
                                                   : drives::WatchKind::FolderTimes);
    host::UseHostFiles(std::get<1>(GetParam()));
  }
};

INSTANTIATE_TEST_SUITE_P(
    Reports, DosFreshnessTest,
    ::testing::Combine(::testing::Bool(), ::testing::Values(host::Kind::Plain, host::Kind::Fast)),
    [](const ::testing::TestParamInfo<std::tuple<bool, host::Kind>>& paramInfo) {
      // Test names may hold only letters, digits and underscores and must differ, so the two parts
      // are joined without a separator. Two values by two give four runs.
      return std::string(std::get<0>(paramInfo.param) ? "Reported" : "FolderTimesOnly") +
             HostFilesName(std::get<1>(paramInfo.param));
    });

// A run's temporary files in either kind of folder: where only the folder's times tell its
// changes, each is made at its create, as a later lookup would otherwise find the folder
// changed by it; the series is committed whole in both.
TEST_P(DosFreshnessTest, TemporaryFilesAreCommittedWholeAndMadeAtOnceWhereOnlyTimesTell) {
  for (int n = 1; n <= 30; ++n) {
    const std::string name = "KND" + std::to_string(n) + ".$$$";
    HandleReply created = CreateNewFile(("T:\\" + name).c_str(), AttrTemporary);
    ASSERT_EQ(created.Error, 0) << name;
    // Nothing is claimed for the reported kind at this point: there the file may reach the host
    // later.
    if (!std::get<0>(GetParam())) {
      EXPECT_TRUE(folder.Exists(name)) << name;
    }
    // The text carries the file's number, so that a rename that mixed up two files shows when they
    // are read back.
    std::string text = "teil " + std::to_string(n);
    ASSERT_EQ(WriteHandle(created.Handle, text.data(), static_cast<uint16_t>(text.size())).Error,
              0);
    ASSERT_EQ(CloseHandle(created.Handle).Error, 0);
  }
  // The renames run while the folder is locked, and the sync comes before the unlock. The host
  // files are read only after that, when the series has to be there in full.
  HandleReply lock = LockFolder("T:\\");
  ASSERT_EQ(lock.Error, 0);
  for (int n = 1; n <= 30; ++n) {
    const std::string from = "T:\\KND" + std::to_string(n) + ".$$$";
    const std::string to = "T:\\KND" + std::to_string(n) + ".MSG";
    ASSERT_EQ(LfnRenameFile(from.c_str(), to.c_str()).Error, 0) << from;
  }
  EXPECT_EQ(SyncFolder(lock.Handle).Error, 0);
  EXPECT_EQ(UnlockFolder(lock.Handle).Error, 0);
  Names expected;
  for (int n = 1; n <= 30; ++n) {
    const std::string name = "KND" + std::to_string(n) + ".MSG";
    expected.push_back(name);
    EXPECT_EQ(folder.Read(name), "teil " + std::to_string(n));
  }
  // The names were added in number order, but the listing goes by bytes: KND10.MSG comes before
  // KND2.MSG. As the whole folder is compared, a left-over .$$$ file would fail too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(LongNames("T:\\*"), expected);
}

TEST_P(DosFreshnessTest, ListingsAreStableAndSeeChangesFromOutside) {
  folder.Write("b.txt");
  folder.Write("a.txt");
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt", "b.txt"}));
  // One file comes and one goes, so the folder still has two entries: a count would not show the
  // change.
  folder.Write("c.txt");
  unlink(folder.Host("a.txt").c_str());
  EXPECT_EQ(LongNames("T:\\*"), (Names{"b.txt", "c.txt"}));
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"B.TXT", "C.TXT"}));
  folder.Write("d.txt");
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"B.TXT", "C.TXT", "D.TXT"}));
  EXPECT_EQ(OpenFile("T:\\D.TXT", 0).Error, 0);
  EXPECT_EQ(OpenFile("T:\\A.TXT", 0).Error, ErrFileNotFound);
}

// File systems that keep whole seconds (or FAT's two) give two changes within one second the
// same folder time; the second change must still be seen.
TEST_P(DosFreshnessTest, ChangesWithinOneWholeSecondFolderTimeAreSeen) {
  // A write moves the folder's time, so the stamp has to follow each one; it sets access and
  // modification time with no fraction.
  auto stampWholeSecond = [&](time_t second) {
    timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.Path().c_str(), times, 0), 0);
  };
  // Read once and used for the three stamps, so that they are equal even if the test runs into the
  // next second.
  time_t second = time(nullptr);
  folder.Write("a.txt");
  stampWholeSecond(second);
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt"}));
  folder.Write("b.txt");
  stampWholeSecond(second);
  // A lookup by name comes before the listing here, so it has to notice the change itself and
  // cannot rely on a listing just refreshed.
  EXPECT_EQ(OpenFile("T:\\b.txt", 0).Error, 0);
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt", "b.txt"}));
  folder.Write("c.txt");
  stampWholeSecond(second);
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST_P(DosFreshnessTest, OurOwnCreatesAndChangesFromOutsideAreBothSeen) {
  LfnOpenReply created = LfnCreateOpen("T:\\Our Own File.txt", 0x12, 0x20, 0x12);
  ASSERT_EQ(created.Error, 0);
  CloseHandle(created.Handle);
  folder.Write("outside.txt");  // quite likely within the same tick of the host clock
  EXPECT_EQ(OpenFile("T:\\outside.txt", 0).Error, 0);
  EXPECT_EQ(LongNames("T:\\*"), (Names{"Our Own File.txt", "outside.txt"}));
  HandleReply classic = CreateFile("T:\\CLASSIC.TXT", 0);
  ASSERT_EQ(classic.Error, 0);
  // CLASSIC.TXT is still open at this point; a file we made must be listed before it is closed,
  // next to the one from outside.
  folder.Write("later.txt");
  EXPECT_EQ(LongNames("T:\\*"),
            (Names{"CLASSIC.TXT", "Our Own File.txt", "later.txt", "outside.txt"}));
}

TEST_P(DosFreshnessTest, RemovalsFromOutsideAmidOurCreatesAreSeenAtOnce) {
  char alias[80] = {};
  for (int i = 0; i < 40; ++i) {
    std::string name = "T:\\Ours " + std::to_string(i) + ".txt";
    LfnOpenReply created = LfnCreateOpen(name.c_str(), 0x12, 0x20, 0x12);
    ASSERT_EQ(created.Error, 0);
    CloseHandle(created.Handle);
    if (i == 20) {
      // The alias is fetched while the file still exists. Nineteen more creates of our own follow
      // the removal, and they must not cover it up.
      ASSERT_EQ(LfnGetPathName("T:\\Ours 10.txt", 1, alias, sizeof alias).Error, 0);
      ASSERT_EQ(unlink(folder.Host("Ours 10.txt").c_str()), 0);
    }
  }
  EXPECT_STREQ(alias, "T:\\OURS10~1.TXT");
  EXPECT_EQ(GetAttributes("T:\\Ours 10.txt").Error, ErrFileNotFound);
  // An alias handed out earlier must not outlive its file.
  EXPECT_EQ(OpenFile(alias, 0).Error, ErrFileNotFound);
  EXPECT_EQ(LongNames("T:\\Ours 1*").size(), 10u);  // 1 and 11 to 19
}

// With the host's reports a name made from outside in the midst of our own creates is found
// at once by any of its names, its alias too.
TEST_P(DosSearchTest, ReportedChangesFromOutsideAreFoundAtOnceByAnyName) {
  if (!drives::FolderIsReported(folder.Path())) {
    GTEST_SKIP() << "the host gives no reports of this folder's changes";
  }
  for (int i = 0; i < 40; ++i) {
    std::string name = "T:\\KND" + std::to_string(i) + ".MSG";
    HandleReply created = CreateFile(name.c_str(), 0);
    ASSERT_EQ(created.Error, 0);
    CloseHandle(created.Handle);
    // The outside file arrives after 21 of our creates and before the other 19, with no listing in
    // between or after. The first question about it is by its alias.
    if (i == 20) {
      folder.Write("Made Outside.txt", "outside");
    }
  }
  HandleReply byAlias = OpenFile("T:\\MADEOU~1.TXT", 0);
  ASSERT_EQ(byAlias.Error, 0);
  EXPECT_EQ(ReadText(byAlias.Handle, 10), "outside");
  CloseHandle(byAlias.Handle);
  EXPECT_EQ(GetAttributes("T:\\MADE OUTSIDE.TXT").Error, 0);
  EXPECT_EQ(GetAttributes("T:\\KND39.MSG").Error, 0);
  // A folder made from outside is asked for by alias straight away, again without a listing first.
  mkdir(folder.Host("Inner Folder").c_str(), 0755);
  EXPECT_EQ(GetAttributes("T:\\INNERF~1").Attributes, AttrDirectory);
}

TEST_P(DosSearchTest, ASearchWalksTheFolderAsItWasAtFindFirst) {
  folder.Write("a.txt");
  folder.Write("b.txt");
  folder.Write("c.txt");
  uint8_t data[LongFindDataSize];
  LfnFindReply first = LfnFindFirst("T:\\*", 0x3F, 0, 0, data);
  ASSERT_EQ(first.Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "a.txt");
  // aa.txt sorts between a.txt and b.txt, so a walk that read the folder afresh would return it
  // next.
  folder.Write("aa.txt");
  ASSERT_EQ(LfnFindNext(first.Handle, 0, data).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "b.txt");
  ASSERT_EQ(LfnFindNext(first.Handle, 0, data).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "c.txt");
  EXPECT_EQ(LfnFindNext(first.Handle, 0, data).Error, ErrNoMoreFiles);
  LfnFindClose(first.Handle);
}

// The names are those of find first; what the host says of an entry is asked when the search
// reaches it, so that a search that stops early asks nothing of the rest of a big folder.
TEST_P(DosSearchTest, ASearchTellsEachEntryAsTheHostHasItWhenItReachesIt) {
  folder.Write("a.txt", "a");
  folder.Write("b.txt", "b");
  folder.Write("c.txt", "c");
  uint8_t data[LongFindDataSize];
  LfnFindReply first = LfnFindFirst("T:\\*", 0x3F, 0, 0, data);
  ASSERT_EQ(first.Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "a.txt");
  // The removed name is still in the walk, which passes over it without an error and goes on to
  // c.txt.
  std::remove(folder.Host("b.txt").c_str());
  folder.Write("c.txt", "grown");
  ASSERT_EQ(LfnFindNext(first.Handle, 0, data).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "c.txt");
  // Byte 32 is the lowest byte of the size. At find first c.txt held one byte, so a size kept from
  // then would read 1.
  EXPECT_EQ(data[32], 5) << "the size c.txt has now";
  EXPECT_EQ(LfnFindNext(first.Handle, 0, data).Error, ErrNoMoreFiles);
  LfnFindClose(first.Handle);
}

TEST_P(DosFreshnessTest, AliasesStayWithTheirNamesWhenOthersAreRenamed) {
  folder.Write("long name a.txt", "a");
  folder.Write("long name b.txt", "b");
  // This listing hands out the numbers in name order, ~1 to a and ~2 to b. The rest of the test
  // depends on it.
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
  rename(folder.Host("long name a.txt").c_str(), folder.Host("long name c.txt").c_str());
  std::vector<LongListed> listed = Long("T:\\*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].LongName, "long name b.txt");
  EXPECT_EQ(listed[0].ShortName, "LONGNA~2.TXT");
  EXPECT_EQ(listed[1].LongName, "long name c.txt");
  EXPECT_EQ(listed[1].ShortName, "LONGNA~3.TXT");  // ~1 belonged to a name now gone
  EXPECT_EQ(OpenFile("T:\\LONGNA~1.TXT", 0).Error, ErrFileNotFound);
  // The old name is back and gets its old number ~1 again, not a new one, while b keeps ~2
  // throughout.
  rename(folder.Host("long name c.txt").c_str(), folder.Host("long name a.txt").c_str());
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
  HandleReply opened = OpenFile("T:\\LONGNA~2.TXT", 0);
  EXPECT_EQ(ReadText(opened.Handle, 5), "b");
}

TEST_P(DosSearchTest, AFolderOfAHundredThousandEntriesWorks) {
  constexpr int Count = 100000;
  for (int i = 0; i < Count; ++i) {
    char name[40];
    snprintf(name, sizeof name, "entry number %06d.txt", i);
    int fd = open(folder.Host(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Closed at once, as a hundred thousand open files would exceed the host's limit.
    close(fd);
  }
  // Every name shares one alias basis, so the last one carries the highest number.
  drives::Resolved last = drives::Resolve("T:\\entry number 099999.txt");
  ASSERT_EQ(last.Error, 0);
  // An alias has eight characters before the dot, so a longer number leaves fewer letters: ~1
  // leaves ENTRYN, ~500 leaves ENTR, ~100000 just E. Numbers start at 1 and names at 0, so ~500 is
  // entry 000499.
  EXPECT_EQ(last.Found->Alias, "E~100000.TXT");
  EXPECT_EQ(drives::Resolve("T:\\ENTRYN~1.TXT").Found->HostName, "entry number 000000.txt");
  EXPECT_EQ(drives::Resolve("T:\\ENTR~500.TXT").Found->HostName, "entry number 000499.txt");

  LfnOpenReply created = LfnCreateOpen("T:\\Entry Number New.txt", 0x12, 0x20, 0x12);
  ASSERT_EQ(created.Error, 0);
  EXPECT_EQ(created.ActionTaken, 2);
  CloseHandle(created.Handle);
  char shortPath[80];
  ASSERT_EQ(LfnGetPathName("T:\\Entry Number New.txt", 1, shortPath, sizeof shortPath).Error, 0);
  // The new name sorts before the others by bytes, yet it takes the next number, since the aliases
  // already handed out stay as they are.
  EXPECT_STREQ(shortPath, "T:\\E~100001.TXT");
  HandleReply classic = CreateFile("T:\\NEWEST.TXT", 0);
  ASSERT_EQ(classic.Error, 0);
  CloseHandle(classic.Handle);
  EXPECT_EQ(GetAttributes("T:\\newest.txt").Error, 0);
  EXPECT_EQ(OpenFile("T:\\entry number 054321.txt", 0).Error, 0);

  uint8_t area[43];
  SetTransferArea(area);
  ASSERT_EQ(FindFirst("T:\\*.*", 0).Error, 0);
  // FindFirst has already delivered one entry, so the count starts at 1. The total includes the
  // two files made above, 100002 in all, more than a 16-bit position could count.
  int listed = 1;
  while (FindNext().Error == 0) {
    ++listed;
  }
  EXPECT_EQ(listed, Count + 2);
}

}  // namespace
}  // namespace kandrel::platform::dos
