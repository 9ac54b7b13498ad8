// The import folder as the host finds it when runs of the real binary are killed or meet
// each other: a killed run leaves the earlier series, or after SIGKILL beside it only
// temporary names that the next run removes and parts out of the host's reach; of two runs
// on one folder exactly one writes. Never a cut KND*.MSG that the host imports.
#include <poll.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

constexpr int RunTimeoutMs = 60000;  // 64 MiB in a sanitizer build on a busy machine
const std::string PlainSource = "EMP: Erika Mustermann\r\nBET: Unterlagen\r\n\r\nHallo.\r\n";
const std::string ErrorBoxTitle = "Es trat ein Fehler auf:";
const std::string CannotCreate = "Fehler beim Erstellen der Nachricht";

/// Every name of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::directory_iterator(folder)) {
    content[entry.path().filename().string()] = test_support::ReadHostFile(entry.path());
  }
  return content;
}

bool IsTemporaryName(const std::string& name) {
  return name.size() > 7 && name.rfind("KND", 0) == 0 && name.substr(name.size() - 4) == ".$$$";
}

/// A temporary file of a run, or one of a run's folders (KND$1 to KND$4) holding nothing else.
bool IsTemporaryEntry(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!fs::is_directory(path)) {
    return IsTemporaryName(name);
  }
  if (name.size() != 5 || name.rfind("KND$", 0) != 0 || name[4] < '1' || name[4] > '4') {
    return false;
  }
  for (const auto& entry : fs::directory_iterator(path)) {
    if (!IsTemporaryName(entry.path().filename().string())) {
      return false;
    }
  }
  return true;
}

/// Where the run makes the temporary file of part n: in its folder KND$1 to KND$4.
std::string TemporaryPartPath(const std::string& importFolder, int part) {
  return importFolder + "/KND$" + std::to_string((part - 1) % 4 + 1) + "/KND" +
         std::to_string(part) + ".$$$";
}

// The program in a folder of its own (files\ to send, AUTOEXEC\ beside it); each run in a
// terminal of its own.
class ImportFolderRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, folder_.Host("kandrel"));
    folder_.MakeFolder("AUTOEXEC");
    folder_.Write("QUELLE.MSG", PlainSource);
    folder_.Write("KANDREL.INI",
                  "MAXSIZE=16000\r\nSOURCEDIR=" + e2e::DosFolder(folder_.Host("files")) + "\r\n");
  }

  std::string Autoexec() const { return folder_.Host("AUTOEXEC"); }

  /// The only file in files\ is picked and the dialog is on screen.
  std::unique_ptr<e2e::TmuxSession> StartAndPick() {
    auto tmux = std::make_unique<e2e::TmuxSession>();
    tmux->Start(folder_.Host("kandrel") + " " + folder_.Host("QUELLE.MSG"));
    EXPECT_TRUE(tmux->WaitForText("Verzeichnis")) << tmux->Screen();
    tmux->SendKeys({"Enter"});
    EXPECT_TRUE(tmux->WaitForText("Kodierart:")) << tmux->Screen();
    return tmux;
  }

  /// Ctrl+J, and E in the box that asks about the series waiting in the folder: replaced.
  static void SendReplacing(e2e::TmuxSession& tmux) {
    tmux.SendKeys({"C-j"});
    EXPECT_TRUE(tmux.WaitForText("(E)rsetzen")) << tmux.Screen();
    tmux.SendKeys({"e"});
  }

  /// Ctrl+J, and A in the box that asks about the series waiting in the folder: the run's
  /// series follows it.
  static void SendAppending(e2e::TmuxSession& tmux) {
    tmux.SendKeys({"C-j"});
    EXPECT_TRUE(tmux.WaitForText("(A)nh")) << tmux.Screen();
    tmux.SendKeys({"a"});
  }

  /// Waits until the host path is there; false when the run ended first.
  bool WaitForPath(e2e::TmuxSession& tmux, const std::string& path) {
    for (int waited = 0; waited < RunTimeoutMs; ++waited) {
      if (fs::exists(path)) {
        return true;
      }
      if (tmux.ExitStatus() >= 0) {
        return false;
      }
      poll(nullptr, 0, 1);
    }
    return false;
  }

  /// The earlier series, then a run of `data` that replaces or follows it, ended by the
  /// signal once `path` is there; the folder as it was before the run.
  std::map<std::string, std::string> KilledRun(const std::string& data, bool replacing,
                                               const std::string& path, int signal) {
    fs::remove_all(folder_.Host("files"));
    folder_.Write("files/GROSS.BIN", data);
    for (const auto& entry : fs::directory_iterator(Autoexec())) {
      fs::remove_all(entry.path());
    }
    WriteEarlierSeries();
    std::map<std::string, std::string> earlier = Snapshot(Autoexec());
    std::unique_ptr<e2e::TmuxSession> tmux = StartAndPick();
    if (replacing) {
      SendReplacing(*tmux);
    } else {
      SendAppending(*tmux);
    }
    EXPECT_TRUE(WaitForPath(*tmux, path)) << tmux->Screen();
    EXPECT_TRUE(tmux->Signal(signal));
    EXPECT_TRUE(tmux->WaitForExit(RunTimeoutMs));
    EXPECT_EQ(tmux->ExitStatus(), 128 + signal);
    return earlier;
  }

  void WriteEarlierSeries() {
    for (int n = 1; n <= 3; ++n) {
      folder_.Write("AUTOEXEC/KND" + std::to_string(n) + ".MSG", "Teil " + std::to_string(n));
    }
  }

  /// A clean run of the file now in files\: the folder holds exactly the series, which
  /// Python's email package puts together into the data.
  void ExpectWholeSeries(const std::string& data, const std::string& name) {
    std::vector<std::string> files = test_support::MessageFiles(Autoexec());
    ASSERT_FALSE(files.empty()) << "the folder holds no series of its own";
    test_support::DecodedFile decoded =
        test_support::DecodeWithPythonEmail(files, folder_.Host("python"));
    ASSERT_EQ(decoded.Failure, "");
    EXPECT_EQ(decoded.Name, name);
    EXPECT_TRUE(decoded.Bytes == data) << decoded.Bytes.size() << " bytes decoded";
    fs::remove_all(folder_.Host("python"));
  }

  test_support::TempFolder folder_;
};

TEST_F(ImportFolderRun, KilledRunLeavesTheEarlierSeriesOrOnlyTemporaryNames) {
  const std::string big = test_support::RandomBytes(64 << 20, 64);
  const std::string small = test_support::RandomBytes(40000, 65);
  const struct {
    int signal;
    int point;  // the part whose temporary file is there when the signal comes
  } cases[] = {
      {SIGTERM, 1}, {SIGTERM, 2500}, {SIGHUP, 1}, {SIGHUP, 2500}, {SIGKILL, 1}, {SIGKILL, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + " at part " + std::to_string(c.point));
    const std::map<std::string, std::string> earlier =
        KilledRun(big, true, TemporaryPartPath(Autoexec(), c.point), c.signal);
    std::map<std::string, std::string> after = Snapshot(Autoexec());
    if (c.signal != SIGKILL) {
      EXPECT_EQ(after, earlier) << "the folder is not as the run found it";
      continue;
    }
    // SIGKILL leaves no chance: the earlier series stands beside temporary names only.
    size_t temporary = 0;
    for (const auto& [name, bytes] : after) {
      if (IsTemporaryEntry(Autoexec() + "/" + name)) {
        ++temporary;
        continue;
      }
      ASSERT_EQ(earlier.count(name), 1u) << name;
      EXPECT_EQ(bytes, earlier.at(name)) << name;
    }
    EXPECT_GT(temporary, 0u);
    EXPECT_EQ(after.size() - temporary, earlier.size());
    // The next run removes them and writes its own series whole.
    fs::remove_all(folder_.Host("files"));
    folder_.Write("files/KLEIN.BIN", small);
    std::unique_ptr<e2e::TmuxSession> next = StartAndPick();
    SendReplacing(*next);
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*next, RunTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(ExpectWholeSeries(small, "KLEIN.BIN"));
    for (const auto& entry : fs::directory_iterator(Autoexec())) {
      EXPECT_FALSE(IsTemporaryEntry(entry.path())) << entry.path();
    }
  }
}

// Behind a waiting series a run writes its parts after its first under their own names: a
// kill leaves what the host imports (KND1.MSG on, until a number is missing) the waiting series
// whole, a terminating signal leaves the folder as found, and the next run that appends writes
// its own series whole behind the waiting one.
TEST_F(ImportFolderRun, KilledRunBehindAWaitingSeriesLeavesItWholeForTheHost) {
  const std::string big = test_support::RandomBytes(64 << 20, 67);
  const std::string small = test_support::RandomBytes(40000, 68);
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    const std::map<std::string, std::string> earlier =
        KilledRun(big, false, Autoexec() + "/KND2500.MSG", signal);
    std::map<std::string, std::string> after = Snapshot(Autoexec());
    if (signal != SIGKILL) {
      EXPECT_EQ(after, earlier) << "the folder is not as the run found it";
      continue;
    }
    size_t inPlace = 0;
    for (const auto& [name, bytes] : after) {
      if (earlier.count(name) == 1) {
        EXPECT_EQ(bytes, earlier.at(name)) << name;
      } else if (!IsTemporaryEntry(Autoexec() + "/" + name)) {
        // A part of the killed run under its own name: behind the missing KND4.MSG.
        ASSERT_EQ(name.rfind("KND", 0), 0u) << name;
        EXPECT_GE(std::stoi(name.substr(3)), 5) << name;
        ++inPlace;
      }
    }
    EXPECT_EQ(after.count("KND4.MSG"), 0u);
    EXPECT_GT(inPlace, 0u) << "the parts were not made in place";

    fs::remove_all(folder_.Host("files"));
    folder_.Write("files/KLEIN.BIN", small);
    std::unique_ptr<e2e::TmuxSession> next = StartAndPick();
    SendAppending(*next);
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*next, RunTimeoutMs));
    std::vector<std::string> imported;
    for (int n = 1; fs::exists(Autoexec() + "/KND" + std::to_string(n) + ".MSG"); ++n) {
      imported.push_back(Autoexec() + "/KND" + std::to_string(n) + ".MSG");
    }
    ASSERT_GT(imported.size(), 3u);
    for (size_t n = 0; n < 3; ++n) {
      EXPECT_EQ(test_support::ReadHostFile(imported[n]),
                earlier.at("KND" + std::to_string(n + 1) + ".MSG"));
    }
    test_support::DecodedFile decoded = test_support::DecodeWithPythonEmail(
        std::vector<std::string>(imported.begin() + 3, imported.end()), folder_.Host("python"));
    ASSERT_EQ(decoded.Failure, "");
    EXPECT_EQ(decoded.Name, "KLEIN.BIN");
    EXPECT_TRUE(decoded.Bytes == small) << decoded.Bytes.size() << " bytes decoded";
    fs::remove_all(folder_.Host("python"));
    for (const auto& entry : fs::directory_iterator(Autoexec())) {
      EXPECT_FALSE(IsTemporaryEntry(entry.path())) << entry.path();
    }
  }
}

TEST_F(ImportFolderRun, OfTwoRunsOnOneImportFolderExactlyOneWrites) {
  const std::string data = test_support::RandomBytes(32 << 20, 66);
  folder_.Write("files/GROSS.BIN", data);
  WriteEarlierSeries();
  std::unique_ptr<e2e::TmuxSession> first = StartAndPick();
  std::unique_ptr<e2e::TmuxSession> second = StartAndPick();
  SendReplacing(*first);
  ASSERT_TRUE(WaitForPath(*first, TemporaryPartPath(Autoexec(), 1))) << first->Screen();
  SendReplacing(*second);
  ASSERT_TRUE(second->WaitForText(ErrorBoxTitle, RunTimeoutMs)) << second->Screen();
  EXPECT_NE(second->Screen().find(CannotCreate), std::string::npos) << second->Screen();
  // The first is still at work: the second stopped before it wrote anything.
  EXPECT_EQ(first->ExitStatus(), -1);
  second->SendKeys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*second, RunTimeoutMs));
  std::string line = second->Screen();
  std::replace(line.begin(), line.end(), '\n', ' ');  // wrapped at blanks, at 80 columns
  EXPECT_NE(line.find("Importordner wird von einem anderen Lauf benutzt"), std::string::npos)
      << line;
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*first, RunTimeoutMs));
  ASSERT_NO_FATAL_FAILURE(ExpectWholeSeries(data, "GROSS.BIN"));
}

}  // namespace
}  // namespace kandrel
