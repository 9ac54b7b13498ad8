// The commit of a series into the import folder: every state a power cut could leave keeps
// the host's import to the old series whole, the new one whole or nothing; a call that fails
// on the way leaves the same and a record; the next run clears what the record names.
#include "message/part_series.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "driver/run_report.h"
#include "message/commit_record.h"
#include "message/encode_fixture.h"
#include "message/part_writer.h"
#include "platform/host_files.h"
#include "platform/temporaries.h"
#include "support/crash_states.h"
#include "support/keystone_steps.h"
#include "support/recording_host_files.h"

namespace kandrel {
namespace {

namespace host = platform::host;
using test_support::BrokenCrashStates;
using test_support::HostOperation;
using test_support::RecordingHostFiles;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

class PartSeriesTest : public test_support::EncodeTest {
 protected:
  void TearDown() override {
    host::ResetHostFiles();
    EncodeTest::TearDown();
  }

  void ClearOutput() const {
    std::filesystem::remove_all(output_.Path());
    std::filesystem::create_directory(output_.Path());
  }

  /// KND1.MSG .. KND<count>.MSG of an earlier series, with bytes of their own.
  std::vector<std::string> WriteOldSeries(size_t count) const {
    std::vector<std::string> old;
    for (size_t n = 1; n <= count; ++n) {
      old.push_back("alter Teil " + std::to_string(n) + "\r\n");
      output_.Write("KND" + std::to_string(n) + ".MSG", old.back());
    }
    return old;
  }

  /// The host files from now on log every change into `log`; the twin is returned for its
  /// refusals.
  RecordingHostFiles& Record(std::shared_ptr<std::vector<HostOperation>> log) {
    auto files = std::make_unique<RecordingHostFiles>(std::move(log));
    RecordingHostFiles& twin = *files;
    host::UseHostFiles(std::move(files));
    return twin;
  }

  /// A run as Send makes it, with every change of the disk logged.
  std::shared_ptr<std::vector<HostOperation>> RecordedSend(size_t size) {
    auto log = std::make_shared<std::vector<HostOperation>>();
    Record(log);
    Send(size);
    return log;
  }

  /// The log without the sync of the data before the commit.
  static std::vector<HostOperation> WithoutDataSync(const std::vector<HostOperation>& log) {
    std::vector<HostOperation> kept;
    for (const HostOperation& operation : log) {
      if (operation.What != HostOperation::SyncFileSystem) {
        kept.push_back(operation);
      }
    }
    return kept;
  }

  /// A Base64 run at split size 1000 of a file of `size` random bytes.
  void Send(size_t size) {
    ResetValues();
    Choose("BILD.JPG", test_support::RandomBytes(size, static_cast<uint32_t>(size)));
    Configure(EncBase64, 1000);
    EncodeFile();
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(output_.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  /// KND<n>.MSG for n from 1 to `count`.
  static std::set<std::string> SeriesNames(size_t count) {
    std::set<std::string> names;
    for (size_t n = 1; n <= count; ++n) {
      names.insert("KND" + std::to_string(n) + ".MSG");
    }
    return names;
  }
};

// 300 000 bytes give about 330 parts at 1000, 12 000 bytes about 14: a longer and a shorter
// series over an old one of 50.
constexpr size_t LongerRun = 200000;
constexpr size_t ShorterRun = 12000;

TEST_F(PartSeriesTest, EveryStateAPowerCutLeavesIsTheOldSeriesTheNewOneOrNothing) {
  for (size_t size : {LongerRun, ShorterRun}) {
    SCOPED_TRACE(size);
    ClearOutput();
    std::vector<std::string> old = WriteOldSeries(50);
    auto log = std::make_shared<std::vector<HostOperation>>();
    Record(log);
    Send(size);
    ASSERT_EQ(RunState, 0);
    size_t parts = Parts().size();
    ASSERT_TRUE(size == LongerRun ? parts > 50 : parts < 50) << parts;
    EXPECT_EQ(Names(), SeriesNames(parts));
    test_support::CrashCheck check{output_.Path(), old};
    std::vector<std::string> broken = BrokenCrashStates(*log, check);
    EXPECT_TRUE(broken.empty()) << Joined(broken);

    // The checker finds the faults of orders that are not enough: the same run with its
    // parts renamed in number order over the old ones and one sync at the end, without the
    // sync of the data, and without the sync before the keystone.
    std::vector<HostOperation> numberOrder;
    std::vector<HostOperation> renames;
    for (const HostOperation& operation : *log) {
      if (operation.Path.find("KNDSERIE") != std::string::npos) {
        break;
      }
      numberOrder.push_back(operation);
    }
    for (const HostOperation& operation : *log) {
      if (operation.What == HostOperation::Rename) {
        renames.push_back(operation);
      }
    }
    std::sort(renames.begin(), renames.end(), [](const HostOperation& a, const HostOperation& b) {
      return a.To.size() != b.To.size() ? a.To.size() < b.To.size() : a.To < b.To;
    });
    numberOrder.insert(numberOrder.end(), renames.begin(), renames.end());
    for (size_t n = parts + 1; n <= 50; ++n) {
      numberOrder.push_back(
          {HostOperation::Remove, output_.Host("KND" + std::to_string(n) + ".MSG"), {}, {}, 0});
    }
    numberOrder.push_back({HostOperation::SyncFolder, output_.Path(), {}, {}, 0});
    EXPECT_FALSE(BrokenCrashStates(numberOrder, check).empty()) << "renames in number order";

    EXPECT_FALSE(BrokenCrashStates(WithoutDataSync(*log), check).empty()) << "no sync of the data";

    std::vector<HostOperation> noSyncBeforeKeystone = *log;
    auto keystone = std::find_if(noSyncBeforeKeystone.begin(), noSyncBeforeKeystone.end(),
                                 [&](const HostOperation& operation) {
                                   return operation.What == HostOperation::Rename &&
                                          operation.To == output_.Host("KND1.MSG");
                                 });
    ASSERT_NE(keystone, noSyncBeforeKeystone.end());
    ASSERT_EQ((keystone - 1)->What, HostOperation::SyncFolder);
    noSyncBeforeKeystone.erase(keystone - 1);
    EXPECT_FALSE(BrokenCrashStates(noSyncBeforeKeystone, check).empty())
        << "no sync before the keystone";
    host::ResetHostFiles();
  }
}

TEST_F(PartSeriesTest, TheCommitGoesInKeystoneOrder) {
  WriteOldSeries(50);
  auto log = std::make_shared<std::vector<HostOperation>>();
  Record(log);
  Send(ShorterRun);
  ASSERT_EQ(RunState, 0);
  const size_t parts = Parts().size();
  // The commit from the data's sync on, each step as the host sees it.
  std::vector<std::string> steps;
  bool committing = false;
  for (const HostOperation& operation : *log) {
    committing = committing || operation.What == HostOperation::SyncFileSystem;
    if (!committing) {
      continue;
    }
    std::string name = std::filesystem::path(operation.To.empty() ? operation.Path : operation.To)
                           .filename()
                           .string();
    switch (operation.What) {
      case HostOperation::SyncFileSystem:
        steps.push_back("data");
        break;
      case HostOperation::SyncFolder:
        steps.push_back("folder");
        break;
      case HostOperation::Rename:
        steps.push_back("place " + name);
        break;
      case HostOperation::Remove:
        steps.push_back("remove " + name);
        break;
      default:
        break;
    }
  }
  const std::vector<std::string> expected = test_support::KeystoneSteps(parts, 50);
  // The run's folders go after the record; nothing else is logged as a step.
  ASSERT_GE(steps.size(), expected.size());
  steps.resize(expected.size());
  EXPECT_EQ(steps, expected);
}

/// A failing call at one step of the commit, and what the folder then holds.
struct FailureCase {
  const char* Step;
  HostOperation::Kind What;
  const char* NameEnd;  // the refused call's path or new name ends so; empty: any
  int Error;
  bool OldSeriesStays;  // else nothing is importable and the record stays
};

const FailureCase FailureCases[] = {
    {"the sync of the data", HostOperation::SyncFileSystem, "", EIO, true},
    {"the removal of the old keystone", HostOperation::Remove, "/KND1.MSG", EROFS, true},
    {"the first folder sync", HostOperation::SyncFolder, "", EIO, false},
    {"a placement half way", HostOperation::Rename, "/KND100.MSG", EROFS, false},
    {"the removal of the old tail", HostOperation::Remove, "/KND40.MSG", EROFS, false},
    {"the keystone's placement", HostOperation::Rename, "/KND1.MSG", ENOSPC, false},
};

TEST_F(PartSeriesTest, AFailingCallLeavesTheOldSeriesOrNothingAndTheNextRunClearsTheRest) {
  for (const FailureCase& c : FailureCases) {
    SCOPED_TRACE(c.Step);
    ClearOutput();
    std::vector<std::string> old = WriteOldSeries(50);
    RecordingHostFiles& twin = Record(std::make_shared<std::vector<HostOperation>>());
    const std::string end = c.NameEnd;
    twin.Refuse = [&](const HostOperation& operation) {
      const std::string& name = operation.To.empty() ? operation.Path : operation.To;
      bool matches =
          operation.What == c.What &&
          (end.empty() || (name.size() >= end.size() &&
                           name.compare(name.size() - end.size(), end.size(), end) == 0));
      // Only the commit's calls: the old keystone's removal comes after the data's sync.
      return matches ? c.Error : 0;
    };
    Send(size_t{c.What == HostOperation::Remove && end == "/KND40.MSG" ? ShorterRun : LongerRun});
    EXPECT_EQ(RunState, RunCannotCreateMessage);
    std::set<std::string> names = Names();
    if (c.OldSeriesStays) {
      EXPECT_EQ(names, SeriesNames(50));
      for (size_t n = 1; n <= 50; ++n) {
        EXPECT_EQ(output_.Read("KND" + std::to_string(n) + ".MSG"), old[n - 1]);
      }
      EXPECT_EQ(RunFailure.Cause, CauseDosError);
    } else {
      EXPECT_FALSE(names.contains("KND1.MSG"));
      EXPECT_TRUE(names.contains("KNDSERIE.$$$"));
      EXPECT_EQ(RunFailure.Cause, CauseSeriesUnplaced);
      EXPECT_NE(RunReportLine().find("keine Serie im Ordner importierbar"), std::string::npos)
          << RunReportLine();
    }
    // What the run left besides the record: the remnants of both series, nothing of its own.
    size_t remnants = 0;
    for (const std::string& name : names) {
      remnants += name.find(".MSG") != std::string::npos ? 1 : 0;
      EXPECT_EQ(name.find(".$$$") != std::string::npos && name != "KNDSERIE.$$$", false) << name;
    }

    // The next run, on a sound folder, clears what the record names and places its own.
    host::ResetHostFiles();
    Send(ShorterRun);
    ASSERT_EQ(RunState, 0);
    size_t parts = Parts().size();
    EXPECT_EQ(Names(), SeriesNames(parts));
    size_t cleared = c.OldSeriesStays ? 0 : remnants;
    EXPECT_EQ(MendedFiles, cleared);
    std::string line = RunReportLine();
    EXPECT_EQ(line.find("Reste eines abgebrochenen Versands entfernt: " + std::to_string(cleared) +
                        " Dateien."),
              cleared == 0 ? std::string::npos : line.find("Reste"))
        << line;
  }
}

TEST_F(PartSeriesTest, ARecordClearsOnlyWhatNobodyCanImport) {
  const struct {
    const char* what;
    std::vector<size_t> standing;  // the numbers that stand beside the record
    size_t cleared;
  } cases[] = {
      // Placing had not begun: the old series is whole and stays for the run to replace.
      {"the keystone stands", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 60}, 0},
      // Killed half way: the parts placed from the top and the old ones below them.
      {"no keystone", {2, 3, 4, 30, 31, 32, 33, 34, 35}, 9},
      // The numbers beyond what the record names are not its own.
      {"no keystone, others beyond", {2, 3, 36, 37, 38}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearOutput();
    for (size_t n : c.standing) {
      output_.Write("KND" + std::to_string(n) + ".MSG", "Teil " + std::to_string(n) + "\r\n");
    }
    CommitRecord record{1, 35, 20, std::vector<int64_t>(35, 1000)};
    WriteCommitRecord("O:\\KNDSERIE.$$$", record);
    ASSERT_EQ(LastIoResult, 0);
    Send(ShorterRun);
    ASSERT_EQ(RunState, 0);
    EXPECT_EQ(MendedFiles, c.cleared);
    EXPECT_FALSE(output_.Exists("KNDSERIE.$$$"));
    size_t parts = Parts().size();
    for (size_t n : c.standing) {
      // What the record does not name and the run does not replace stays as it was.
      if (n > 35 && n > parts + 1) {
        EXPECT_EQ(output_.Read("KND" + std::to_string(n) + ".MSG"),
                  "Teil " + std::to_string(n) + "\r\n");
      }
    }
  }
}

// Over a folder that holds nothing of a series, the parts after the keystone are made under
// their own names: the commit renames the keystone alone, every state a power cut leaves
// still keeps the rule, and once placed no part is a temporary file that a signal removes.
TEST_F(PartSeriesTest, ASeriesOverNothingIsMadeInPlaceAndOnlyItsKeystoneMoves) {
  auto log = RecordedSend(ShorterRun);
  ASSERT_EQ(RunState, 0);
  const size_t parts = Parts().size();
  ASSERT_GT(parts, 3u);
  EXPECT_EQ(Names(), SeriesNames(parts));
  std::vector<std::string> renamed;
  std::set<std::string> createdInPlace;
  for (const HostOperation& operation : *log) {
    if (operation.What == HostOperation::Rename) {
      renamed.push_back(operation.To);
    } else if (operation.What == HostOperation::Create &&
               std::filesystem::path(operation.Path).parent_path() == output_.Path()) {
      createdInPlace.insert(std::filesystem::path(operation.Path).filename().string());
    }
  }
  EXPECT_EQ(renamed, std::vector<std::string>{output_.Host("KND1.MSG")});
  std::set<std::string> afterTheKeystone = SeriesNames(parts);
  afterTheKeystone.erase("KND1.MSG");
  for (const std::string& name : afterTheKeystone) {
    EXPECT_TRUE(createdInPlace.contains(name)) << name;
  }

  test_support::CrashCheck check{output_.Path(), {}};
  std::vector<std::string> broken = BrokenCrashStates(*log, check);
  EXPECT_TRUE(broken.empty()) << Joined(broken);
  // The parts stand under their names from the start: without the sync of their data
  // before the keystone, a cut can leave the keystone beside empty parts.
  EXPECT_FALSE(BrokenCrashStates(WithoutDataSync(*log), check).empty()) << "no sync of the data";

  for (const std::string& name : SeriesNames(parts)) {
    EXPECT_FALSE(platform::temporaries::IsNoted(output_.Path(), name)) << name;
  }
  platform::temporaries::RemoveNotedFiles();
  EXPECT_EQ(Names(), SeriesNames(parts)) << "a signal after the commit took placed parts";
  platform::temporaries::ResetRemovals();
}

// What a series made in place leaves when its commit fails or its run is killed: nothing that
// anybody can import. A failed commit removes its parts and leaves the record; after a kill
// before the commit, parts under their own names without the keystone stand, and the next
// commit that reaches their numbers replaces them (the numbers behind a gap stay as they were).
TEST_F(PartSeriesTest, PartsLeftOfASeriesMadeInPlaceNeverBecomeImportable) {
  RecordingHostFiles& twin = Record(std::make_shared<std::vector<HostOperation>>());
  twin.Refuse = [&](const HostOperation& operation) {
    return operation.What == HostOperation::Rename && operation.To == output_.Host("KND1.MSG")
               ? ENOSPC
               : 0;
  };
  Send(ShorterRun);
  EXPECT_EQ(RunState, RunCannotCreateMessage);
  EXPECT_EQ(Names(), std::set<std::string>{"KNDSERIE.$$$"});
  host::ResetHostFiles();
  Send(ShorterRun);
  ASSERT_EQ(RunState, 0);
  EXPECT_EQ(Names(), SeriesNames(Parts().size()));

  // A kill before the commit: parts 2 to 40 and 43, no keystone, no record.
  ClearOutput();
  for (size_t n = 2; n <= 43; n = n == 40 ? 43 : n + 1) {
    output_.Write("KND" + std::to_string(n) + ".MSG", "Rest " + std::to_string(n) + "\r\n");
  }
  auto log = RecordedSend(ShorterRun);
  ASSERT_EQ(RunState, 0);
  const size_t placed = Parts().size();
  ASSERT_LT(placed, 40u);
  std::set<std::string> expected = SeriesNames(placed);
  expected.insert("KND43.MSG");
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(output_.Read("KND43.MSG"), "Rest 43\r\n");
  for (size_t n = 2; n <= placed; ++n) {
    EXPECT_NE(output_.Read("KND" + std::to_string(n) + ".MSG"),
              "Rest " + std::to_string(n) + "\r\n");
  }
  test_support::CrashCheck check{output_.Path(), {}};
  std::vector<std::string> broken = BrokenCrashStates(*log, check);
  EXPECT_TRUE(broken.empty()) << Joined(broken);
}

TEST(CommitRecordTest, ReadsWhatItWroteAndRefusesWhatIsNotWhole) {
  test_support::ProgramFolder folder;
  CommitRecord written{7, 3, 12, {16000, 16000, 877}};
  WriteCommitRecord("P:\\KNDSERIE.$$$", written);
  ASSERT_EQ(LastIoResult, 0);
  CommitRecord read;
  ASSERT_TRUE(ReadCommitRecord("P:\\KNDSERIE.$$$", read));
  EXPECT_EQ(read.First, 7);
  EXPECT_EQ(read.Count, 3);
  EXPECT_EQ(read.OldEnd, 12);
  EXPECT_EQ(read.Sizes, written.Sizes);
  EXPECT_EQ(read.LastNamed(), 12u);

  const std::string whole = folder.ReadFile("KNDSERIE.$$$");
  const struct {
    const char* what;
    std::string text;
  } damaged[] = {
      {"empty", ""},
      {"cut before its end line", whole.substr(0, whole.size() - 5)},
      {"another version", "KANDREL COMMIT 2" + whole.substr(16)},
      {"a size missing", whole.substr(0, whole.find("SIZE 877")) + "END\r\n"},
      {"a count past the last number",
       "KANDREL COMMIT 1\r\nFIRST 65535\r\nCOUNT 2\r\nOLDEND 0\r\n"
       "SIZE 1\r\nSIZE 1\r\nEND\r\n"},
      {"a number with a sign", "KANDREL COMMIT 1\r\nFIRST +1\r\nCOUNT 0\r\nOLDEND 0\r\nEND\r\n"},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.what);
    folder.WriteFile("KNDSERIE.$$$", c.text);
    EXPECT_FALSE(ReadCommitRecord("P:\\KNDSERIE.$$$", read));
  }
  EXPECT_FALSE(ReadCommitRecord("P:\\NICHTDA.$$$", read));
  EXPECT_EQ(LastIoResult, 0);
}

}  // namespace
}  // namespace kandrel
