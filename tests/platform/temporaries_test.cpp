#include "platform/temporaries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace kandrel::platform::temporaries {
namespace {

class RemovalListTest : public testing::Test {
 protected:
  void TearDown() override { ResetRemovals(); }

  test_support::TempFolder first;
  test_support::TempFolder second;
};

// What a signal finds: the files noted and not forgotten, in every folder, names of the
// longest length included, and not one file more; slots freed by forgetting are taken again.
TEST_F(RemovalListTest, ASignalRemovesExactlyTheFilesStillNoted) {
  const std::string longest(LongestName, 'L');
  std::vector<std::string> names = {"KND1.$$$", "KND2.$$$", longest, "x"};
  for (int n = 3; n <= 3000; ++n) {
    names.push_back("KND" + std::to_string(n) + ".$$$");
  }
  for (const std::string& name : names) {
    first.Write(name);
    second.Write(name);
    ASSERT_TRUE(Note(first.Path(), name)) << name;
  }
  ASSERT_TRUE(Note(second.Path(), "KND2.$$$"));
  first.Write("LIESMICH.TXT");
  // Forgotten: every third name; then a few of them noted again, into freed slots.
  std::vector<bool> noted(names.size(), true);
  for (size_t n = 0; n < names.size(); n += 3) {
    Forget(first.Path(), names[n]);
    noted[n] = false;
  }
  for (size_t n = 0; n < names.size(); n += 9) {
    ASSERT_TRUE(Note(first.Path(), names[n]));
    noted[n] = true;
  }
  Forget(first.Path(), longest + "X");  // not noted: nothing happens
  Forget(first.Path(), "KND2");         // a prefix of a noted name is another name
  EXPECT_FALSE(IsNoted(first.Path(), "KND2"));
  EXPECT_TRUE(IsNoted(first.Path(), longest));
  EXPECT_FALSE(Note(first.Path(), longest + "X"));
  EXPECT_FALSE(Note(first.Path(), std::string("a\0b", 3)));

  RemoveNotedFiles();
  for (size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    EXPECT_EQ(first.Exists(names[n]), !noted[n]);
    EXPECT_EQ(IsNoted(first.Path(), names[n]), noted[n]);
    EXPECT_EQ(second.Exists(names[n]), names[n] != "KND2.$$$");
  }
  EXPECT_TRUE(first.Exists("LIESMICH.TXT"));
}

// Once every file is forgotten the list starts afresh; files noted after that are found.
TEST_F(RemovalListTest, ForgettingEveryFileLeavesAListThatStillWorks) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int n = 1; n <= 1500; ++n) {
      ASSERT_TRUE(Note(first.Path(), "KND" + std::to_string(n) + ".$$$"));
    }
    for (int n = 1; n <= 1500; ++n) {
      Forget(first.Path(), "KND" + std::to_string(n) + ".$$$");
    }
    EXPECT_FALSE(IsNoted(first.Path(), "KND1.$$$"));
  }
  first.Write("KND7.$$$");
  first.Write("KND8.$$$");
  first.Write("KND9.$$$");
  ASSERT_TRUE(Note(first.Path(), "KND7.$$$"));
  // Noted twice, forgotten once: still noted.
  ASSERT_TRUE(Note(first.Path(), "KND9.$$$"));
  ASSERT_TRUE(Note(first.Path(), "KND9.$$$"));
  Forget(first.Path(), "KND9.$$$");
  EXPECT_TRUE(IsNoted(first.Path(), "KND9.$$$"));
  RemoveNotedFiles();
  EXPECT_FALSE(first.Exists("KND9.$$$"));
  EXPECT_FALSE(first.Exists("KND7.$$$"));
  EXPECT_TRUE(first.Exists("KND8.$$$"));
}

// The commit forgets a run's files from the last one down, which gives the list's end back;
// files noted after that, and files forgotten out of that order, are still told apart.
TEST_F(RemovalListTest, ForgettingFromTheLastFileDownKeepsTheListExact) {
  auto name = [](int n) { return "KND" + std::to_string(n) + ".$$$"; };
  std::set<int> noted;
  for (int n = 1; n <= 3000; ++n) {
    first.Write(name(n));
    ASSERT_TRUE(Note(first.Path(), name(n)));
    noted.insert(n);
  }
  auto forget = [&](int n) {
    Forget(first.Path(), name(n));
    noted.erase(n);
  };
  // From the last down across two block boundaries, then one out of order, then on down.
  for (int n = 3000; n > 900; --n) {
    forget(n);
  }
  forget(10);
  for (int n = 900; n > 800; --n) {
    forget(n);
  }
  // Noted again: into the freed slot and past the end that was given back.
  for (int n = 2001; n <= 4000; n += 2) {
    first.Write(name(n));
    ASSERT_TRUE(Note(first.Path(), name(n)));
    noted.insert(n);
  }
  first.Write("LIESMICH.TXT");
  for (int n = 1; n <= 4000; ++n) {
    EXPECT_EQ(IsNoted(first.Path(), name(n)), noted.count(n) == 1) << n;
  }
  RemoveNotedFiles();
  for (int n = 1; n <= 4000; ++n) {
    bool written = n <= 3000 || n % 2 == 1;
    EXPECT_EQ(first.Exists(name(n)), written && noted.count(n) == 0) << n;
  }
  EXPECT_TRUE(first.Exists("LIESMICH.TXT"));
}

// Keeping a folder's files takes them off the list, and only them: the folders noted in that
// folder and the files of another folder are still removed by a signal.
TEST_F(RemovalListTest, KeepingAFoldersFilesLeavesItsFoldersAndOtherFoldersNoted) {
  auto name = [](int n) { return "KND" + std::to_string(n) + ".MSG"; };
  first.Write("KND1.$$$");
  ASSERT_TRUE(Note(second.Path(), "KND1.$$$"));
  second.Write("KND1.$$$");
  std::filesystem::create_directory(first.Host("KND$1"));
  ASSERT_TRUE(NoteFolder(first.Path(), "KND$1"));
  for (int n = 2; n <= 2100; ++n) {
    first.Write(name(n));
    ASSERT_TRUE(Note(first.Path(), name(n)));
  }
  Forget(first.Path(), name(700));  // a freed slot amid them
  ASSERT_TRUE(Note(second.Path(), name(5)));
  second.Write(name(5));
  KeepFilesIn(first.Path());
  for (int n = 2; n <= 2100; ++n) {
    EXPECT_FALSE(IsNoted(first.Path(), name(n))) << n;
  }
  EXPECT_TRUE(IsNoted(first.Path(), "KND$1"));
  // Noted after the keep: into the list as before.
  first.Write(name(3000));
  ASSERT_TRUE(Note(first.Path(), name(3000)));
  RemoveNotedFiles();
  for (int n = 2; n <= 2100; ++n) {
    EXPECT_TRUE(first.Exists(name(n))) << n;
  }
  EXPECT_FALSE(first.Exists(name(3000)));
  EXPECT_FALSE(first.Exists("KND$1"));
  EXPECT_FALSE(second.Exists("KND1.$$$"));
  EXPECT_FALSE(second.Exists(name(5)));
  EXPECT_TRUE(first.Exists("KND1.$$$"));  // never noted
}

// A file that another thread creates is removed only once that create marked it made: a name
// the create found taken is somebody else's. A create under way when the removal begins is
// waited for and its file removed; none begins after.
TEST_F(RemovalListTest, FilesOfCreatesOnOtherThreadsAreRemovedOnlyOnceMade) {
  first.Write("FREMD.$$$");
  first.Write("KND1.$$$");
  Ticket foreign = 0;
  Ticket made = 0;
  Ticket late = 0;
  ASSERT_TRUE(NoteUnmade(first.Path(), "FREMD.$$$", foreign));
  ASSERT_TRUE(NoteUnmade(first.Path(), "KND1.$$$", made));
  ASSERT_TRUE(NoteUnmade(first.Path(), "KND2.$$$", late));
  ASSERT_TRUE(CreateBegins());
  MarkMade(made);
  CreateEnded();
  EXPECT_TRUE(IsUnmade(first.Path(), "FREMD.$$$"));
  EXPECT_FALSE(IsUnmade(first.Path(), "KND1.$$$"));

  ASSERT_TRUE(CreateBegins());
  std::thread creator([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.Write("KND2.$$$");
    MarkMade(late);
    CreateEnded();
  });
  RemoveNotedFiles();
  creator.join();
  EXPECT_FALSE(CreateBegins());
  EXPECT_TRUE(first.Exists("FREMD.$$$"));
  EXPECT_FALSE(first.Exists("KND1.$$$"));
  EXPECT_FALSE(first.Exists("KND2.$$$"));
  ResetRemovals();
  EXPECT_TRUE(CreateBegins());
  CreateEnded();
}

}  // namespace
}  // namespace kandrel::platform::temporaries
