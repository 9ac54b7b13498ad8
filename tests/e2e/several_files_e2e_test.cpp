// Several files in one run of the real binary in a real terminal: files marked in the picker
// with Insert and Space, sent together as one series after the other, numbered on from
// KND1.MSG, each series read back by the decoder a recipient uses; and the line after the run.
#include <algorithm>
#include <filesystem>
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
                                const std::vector<SentFile>& files, bool base64) {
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
    EXPECT_EQ(at, messages.size()) << "messages behind the last series";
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

}  // namespace
}  // namespace kandrel
