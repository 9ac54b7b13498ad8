// Several files in one run of the real binary in a real terminal: files marked in the picker
// with Insert and Space, sent together as one series after the other, numbered on from
// KND1.MSG, each series read back by the decoder a recipient uses; and the line after the run.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/random_bytes.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

constexpr int RunTimeoutMs = 30000;  // a whole run in a sanitizer build on a busy machine
const std::string Banner = "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten";

/// A file to send: its name and its bytes.
struct SentFile {
  std::string Name;
  std::string Bytes;
};

/// The count N of "[n/N]" in the subject line of a message file.
int SeriesCountOf(const std::string& message) {
  size_t end = message.find("]\r\n");
  size_t slash = message.rfind('/', end);
  return end == std::string::npos || slash == std::string::npos
             ? 0
             : std::stoi(message.substr(slash + 1, end - slash - 1));
}

// The program copied into a folder of its own: files/ to send, AUTOEXEC/ beside it.
class SeveralFilesRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, Folder().Host("kandrel"));
    Folder().MakeFolder("AUTOEXEC");
    Folder().Write("QUELLE.MSG", "EMP: Erika Mustermann\r\nBET: Unterlagen\r\n\r\n");
  }

  const test_support::TempFolder& Folder() const { return folder_; }
  std::string Autoexec() const { return Folder().Host("AUTOEXEC"); }

  void WriteFiles(const std::vector<SentFile>& files) const {
    fs::remove_all(Folder().Host("files"));
    for (const SentFile& file : files) {
      Folder().Write("files/" + file.Name, file.Bytes);
    }
  }

  /// Starts the program on files/ with the encoding ("B" or "U") and a split size.
  void Start(const std::string& code, int maxSize = 4000) {
    Folder().Write("KANDREL.INI", "MAXSIZE=" + std::to_string(maxSize) + "\r\nDEFAULTCODE=" + code +
                                      "\r\nSOURCEDIR=" + e2e::DosFolder(Folder().Host("files")) +
                                      "\r\n");
    tmux_ = std::make_unique<e2e::TmuxSession>();
    tmux_->Start(Folder().Host("kandrel") + " " + Folder().Host("QUELLE.MSG"));
    ASSERT_TRUE(tmux_->WaitForText("Verzeichnis")) << tmux_->Screen();
  }

  /// The first two files marked, Insert on the first, Space on the second, and Enter: the
  /// dialog for both is on screen.
  void MarkTwoAndOpenTheDialog() {
    tmux_->SendKeys({"IC"});
    ASSERT_TRUE(tmux_->WaitForText("1 Datei markiert")) << tmux_->Screen();
    tmux_->SendKeys({"Space"});
    ASSERT_TRUE(tmux_->WaitForText("2 Dateien markiert")) << tmux_->Screen();
    tmux_->SendKeys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("Kodierart:")) << tmux_->Screen();
    EXPECT_NE(tmux_->Screen().find(" 2 Dateien "), std::string::npos) << tmux_->Screen();
  }

  /// The line after the run, the console's wrapping at 80 columns taken out.
  std::string LineAfterTheRun() {
    std::string screen = tmux_->Screen();
    EXPECT_EQ(screen.rfind(Banner + "\n", 0), 0u) << screen;
    size_t prompt = screen.find("\n$\n");
    EXPECT_NE(prompt, std::string::npos) << screen;
    if (prompt == std::string::npos) {
      return screen;
    }
    std::string shown = screen.substr(Banner.size() + 1, prompt - Banner.size() - 1);
    std::replace(shown.begin(), shown.end(), '\n', ' ');  // wrapped at blanks
    return shown;
  }

  /// The message files from KND<first>.MSG on hold the files' series one after the other, each
  /// "[n/N]" within itself, each decoding to its file; returns the count of each series.
  std::vector<int> ExpectSeries(const std::vector<std::string>& messages, size_t first,
                                const std::vector<SentFile>& files, bool base64,
                                bool lastInFolder = true) {
    std::vector<int> counts;
    size_t at = first;
    for (size_t k = 0; k < files.size(); ++k) {
      SCOPED_TRACE(files[k].Name);
      if (at >= messages.size()) {
        ADD_FAILURE() << "no series";
        return counts;
      }
      const int count = SeriesCountOf(test_support::ReadHostFile(messages[at]));
      if (count <= 0 || at + static_cast<size_t>(count) > messages.size()) {
        ADD_FAILURE() << "a series of " << count << " parts from message " << at + 1;
        return counts;
      }
      std::vector<std::string> series(messages.begin() + static_cast<long>(at),
                                      messages.begin() + static_cast<long>(at) + count);
      const std::string subject = "Betreff: Unterlagen - " + files[k].Name + " [1/";
      EXPECT_NE(test_support::ReadHostFile(series[0]).find(subject), std::string::npos);
      const std::string work = Folder().Host("decoded");
      test_support::DecodedFile decoded = base64 ? test_support::DecodeWithPythonEmail(series, work)
                                                 : test_support::DecodeWithUudeview(series, work);
      fs::remove_all(work);
      EXPECT_EQ(decoded.Failure, "");
      EXPECT_EQ(decoded.Name, files[k].Name);
      EXPECT_TRUE(decoded.Bytes == files[k].Bytes) << decoded.Bytes.size() << " bytes decoded";
      counts.push_back(count);
      at += static_cast<size_t>(count);
    }
    if (lastInFolder) {
      EXPECT_EQ(at, messages.size()) << "messages behind the last series";
    }
    return counts;
  }

  test_support::TempFolder folder_;
  std::unique_ptr<e2e::TmuxSession> tmux_;
};

TEST_F(SeveralFilesRun, TwoMarkedFilesGoOutOneSeriesAfterTheOtherFromKnd1) {
  const std::vector<SentFile> files = {{"Bericht.pdf", test_support::RandomBytes(30000, 1)},
                                       {"Zahlen.csv", test_support::RandomBytes(9000, 2)}};
  for (const char* code : {"B", "U"}) {
    SCOPED_TRACE(code);
    for (const auto& entry : fs::directory_iterator(Autoexec())) {
      fs::remove_all(entry.path());
    }
    WriteFiles(files);
    ASSERT_NO_FATAL_FAILURE(Start(code));
    ASSERT_NO_FATAL_FAILURE(MarkTwoAndOpenTheDialog());
    tmux_->SendKeys({"C-j"});
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*tmux_, RunTimeoutMs));
    std::vector<std::string> messages = test_support::MessageFiles(Autoexec());
    ASSERT_FALSE(messages.empty()) << "the folder holds more than KND1.MSG ... in a row";
    std::vector<int> counts = ExpectSeries(messages, 0, files, std::string(code) == "B");
    ASSERT_EQ(counts.size(), 2u);
    const int total = counts[0] + counts[1];
    const std::string folder = Autoexec() + "/";
    const std::string line = LineAfterTheRun();
    EXPECT_EQ(line.rfind("2 Dateien in " + std::to_string(total) + " Nachrichten (", 0), 0u)
        << line;
    const std::string named = " nach " + folder + " geschrieben: KND1.MSG bis KND" +
                              std::to_string(total) + ".MSG (Bericht.pdf: KND1.MSG bis KND" +
                              std::to_string(counts[0]) + ".MSG, Zahlen.csv: KND" +
                              std::to_string(counts[0] + 1) + ".MSG bis KND" +
                              std::to_string(total) + ".MSG).";
    EXPECT_NE(line.find(named), std::string::npos) << line;
  }
}

/// Every name of the import folder with its bytes (its run folders left out).
std::map<std::string, std::string> MessagesIn(const std::string& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      content[entry.path().filename().string()] = test_support::ReadHostFile(entry.path());
    }
  }
  return content;
}

// A second run over a series the host has not imported yet: the box says how many wait; Esc
// goes back to the dialog with nothing written, A numbers the new series on after the old
// one and leaves that byte for byte, E replaces it whole.
TEST_F(SeveralFilesRun, SeriesWaitingInTheImportFolderIsKeptOrReplacedAsTheBoxIsAnswered) {
  const std::vector<SentFile> first = {{"Alt1.bin", test_support::RandomBytes(12000, 3)},
                                       {"Alt2.bin", test_support::RandomBytes(7000, 4)}};
  const std::vector<SentFile> second = {{"Neu1.bin", test_support::RandomBytes(15000, 5)},
                                        {"Neu2.bin", test_support::RandomBytes(5000, 6)}};
  WriteFiles(first);
  ASSERT_NO_FATAL_FAILURE(Start("B"));
  ASSERT_NO_FATAL_FAILURE(MarkTwoAndOpenTheDialog());
  tmux_->SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*tmux_, RunTimeoutMs));
  const std::map<std::string, std::string> old = MessagesIn(Autoexec());
  const size_t waiting = test_support::MessageFiles(Autoexec()).size();
  ASSERT_GE(waiting, 4u);
  const std::string question = "Im Importordner warten " + std::to_string(waiting) +
                               " Nachrichten (KND1.MSG bis KND" + std::to_string(waiting) +
                               ".MSG).";
  const std::string choices =
      "(E)rsetzen / (A)nh\xc3\xa4ngen / Esc zur\xc3\xbc"
      "ck";

  WriteFiles(second);
  ASSERT_NO_FATAL_FAILURE(Start("B"));
  ASSERT_NO_FATAL_FAILURE(MarkTwoAndOpenTheDialog());
  tmux_->SendKeys({"C-j"});
  ASSERT_TRUE(tmux_->WaitForText(choices)) << tmux_->Screen();
  EXPECT_NE(tmux_->Screen().find(question), std::string::npos) << tmux_->Screen();
  // Esc: back in the dialog, the box gone, nothing written.
  tmux_->SendKeys({"Escape"});
  ASSERT_TRUE(tmux_->WaitForScreen([&](const std::string& screen) {
    return screen.find(choices) == std::string::npos &&
           screen.find("Kodierart:") != std::string::npos;
  })) << tmux_->Screen();
  EXPECT_EQ(tmux_->ExitStatus(), -1);
  EXPECT_EQ(MessagesIn(Autoexec()), old);
  // A: the old series stays as it was, the new ones follow from KND<waiting + 1>.MSG.
  tmux_->SendKeys({"C-j"});
  ASSERT_TRUE(tmux_->WaitForText(choices)) << tmux_->Screen();
  tmux_->SendKeys({"a"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*tmux_, RunTimeoutMs));
  std::map<std::string, std::string> after = MessagesIn(Autoexec());
  for (const auto& [name, bytes] : old) {
    ASSERT_EQ(after.count(name), 1u) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
  }
  std::vector<std::string> messages = test_support::MessageFiles(Autoexec());
  ASSERT_GT(messages.size(), waiting);
  ExpectSeries(messages, 0, first, true, false);  // from KND1.MSG: both old series, whole
  std::vector<int> counts = ExpectSeries(messages, waiting, second, true);
  ASSERT_EQ(counts.size(), 2u);
  const size_t last = waiting + static_cast<size_t>(counts[0] + counts[1]);
  const std::string line = LineAfterTheRun();
  EXPECT_NE(line.find("geschrieben: KND" + std::to_string(waiting + 1) + ".MSG bis KND" +
                      std::to_string(last) + ".MSG (Neu1.bin: KND" + std::to_string(waiting + 1) +
                      ".MSG"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(", angeh\xc3\xa4ngt an KND1.MSG bis KND" + std::to_string(waiting) + ".MSG."),
            std::string::npos)
      << line;

  // E: the whole waiting run (old and appended) goes, the new series stands from KND1.MSG.
  WriteFiles(first);
  ASSERT_NO_FATAL_FAILURE(Start("U"));
  ASSERT_NO_FATAL_FAILURE(MarkTwoAndOpenTheDialog());
  tmux_->SendKeys({"C-j"});
  ASSERT_TRUE(tmux_->WaitForText("KND" + std::to_string(last) + ".MSG).")) << tmux_->Screen();
  tmux_->SendKeys({"e"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*tmux_, RunTimeoutMs));
  messages = test_support::MessageFiles(Autoexec());
  ASSERT_FALSE(messages.empty()) << "more than the new series in the folder";
  ExpectSeries(messages, 0, first, false);
}

// SIGKILL while an appending run puts its series in place: the run from KND1.MSG on is the
// waiting series alone, or it and the whole new series behind it; never a part of the new.
TEST_F(SeveralFilesRun, KillDuringTheCommitOfAnAppendLeavesTheOldSeriesOrOldAndWholeNew) {
  const std::vector<SentFile> waitingFiles = {{"Alt.bin", test_support::RandomBytes(9000, 7)}};
  const std::vector<SentFile> newFiles = {{"Gross1.bin", test_support::RandomBytes(2 << 20, 8)},
                                          {"Gross2.bin", test_support::RandomBytes(1 << 20, 9)}};
  for (int delayMs : {0, 3, 10}) {
    SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms after the first new name");
    for (const auto& entry : fs::directory_iterator(Autoexec())) {
      fs::remove_all(entry.path());
    }
    WriteFiles(waitingFiles);
    ASSERT_NO_FATAL_FAILURE(Start("B", 1500));
    tmux_->SendKeys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("Kodierart:")) << tmux_->Screen();
    tmux_->SendKeys({"C-j"});
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*tmux_, RunTimeoutMs));
    const std::map<std::string, std::string> old = MessagesIn(Autoexec());
    const size_t waiting = test_support::MessageFiles(Autoexec()).size();
    ASSERT_GE(waiting, 2u);

    WriteFiles(newFiles);
    ASSERT_NO_FATAL_FAILURE(Start("B", 1500));
    ASSERT_NO_FATAL_FAILURE(MarkTwoAndOpenTheDialog());
    tmux_->SendKeys({"C-j"});
    ASSERT_TRUE(tmux_->WaitForText("(E)rsetzen")) << tmux_->Screen();
    tmux_->SendKeys({"a"});
    // The commit places the new parts under their names from the highest down: the first new
    // name in the folder says it is under way.
    bool placing = false;
    for (int waited = 0; waited < RunTimeoutMs && !placing && tmux_->ExitStatus() < 0; ++waited) {
      for (const auto& entry : fs::directory_iterator(Autoexec())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 7 && name.rfind("KND", 0) == 0 &&
            name.substr(name.size() - 4) == ".MSG" && old.count(name) == 0) {
          placing = true;
          break;
        }
      }
      if (!placing) {
        usleep(1000);
      }
    }
    ASSERT_TRUE(placing) << "the run ended before its commit was seen";
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    ASSERT_TRUE(tmux_->Signal(SIGKILL));
    ASSERT_TRUE(tmux_->WaitForExit(RunTimeoutMs));
    // The old series whole, byte for byte.
    for (const auto& [name, bytes] : old) {
      ASSERT_TRUE(fs::exists(Autoexec() + "/" + name)) << name;
      EXPECT_TRUE(test_support::ReadHostFile(Autoexec() + "/" + name) == bytes) << name;
    }
    // Behind it nothing the host would import, or the whole new series.
    const std::string keystone = Autoexec() + "/KND" + std::to_string(waiting + 1) + ".MSG";
    if (!fs::exists(keystone)) {
      continue;
    }
    std::vector<std::string> run;
    for (size_t n = 1; fs::exists(Autoexec() + "/KND" + std::to_string(n) + ".MSG"); ++n) {
      run.push_back(Autoexec() + "/KND" + std::to_string(n) + ".MSG");
    }
    ExpectSeries(run, waiting, newFiles, true);
  }
}

}  // namespace
}  // namespace kandrel
