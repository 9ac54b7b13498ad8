/*
 * Runs message files through outside decoders and returns the one file that must come out, or the
 * reason it did not. Each decoder creates its output folder and starts the tool through RunTool,
 * then OnlyFileIn judges the folder; the Python path also compares the script's report with that
 * result. Other helpers list the message files in part order, split bytes into lines and rewrite
 * headers as the host does.
 */
#include "support/decoders.h"

#include <filesystem>
#include <sstream>

namespace kandrel::test_support {
namespace {

namespace fs = std::filesystem;

const std::string MimeScript = KANDREL_SOURCE_DIR "/tests/support/mime_reassemble.py";

/// The one file a tool wrote into the folder.
DecodedFile OnlyFileIn(const std::string& folder, int status, const std::string& log) {
  DecodedFile decoded;
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(folder)) {
    written.push_back(entry.path());
  }
  // Both conditions count, as a tool can end with status 0 and write nothing. The folder has to be
  // empty before the run, because a file left from an earlier one would be counted.
  if (status != 0 || written.size() != 1) {
    decoded.Failure = "exit status " + std::to_string(status) + ", " +
                      std::to_string(written.size()) + " files written; the tool said:\n" +
                      ReadHostFile(log);
    return decoded;
  }
  decoded.Name = written[0].filename().string();
  decoded.Bytes = ReadHostFile(written[0].string());
  return decoded;
}

/// Python's report: one "attachment<TAB>name<TAB>size" line per attachment, then "total"
/// and "id" for a reassembled run. The attachment it names must be the file it wrote.
void ReadPythonReport(DecodedFile& decoded, const std::string& log) {
  std::istringstream lines(ReadHostFile(log));
  std::string line;
  std::vector<std::string> attachments;
  while (std::getline(lines, line)) {
    if (line.rfind("attachment\t", 0) == 0) {
      // The name starts after the first tab, at 11, and ends at the last one: in "attachment",
      // tab, "a.txt", tab, "5" the last tab is at 16, which gives 5 characters. A tab inside the
      // name is kept.
      attachments.push_back(line.substr(11, line.rfind('\t') - 11));
    } else if (line.rfind("total\t", 0) == 0) {
      decoded.Total = line.substr(6);
    } else if (line.rfind("id\t", 0) == 0) {
      decoded.Id = line.substr(3);
    }
  }
  // A failure found earlier is kept, since it is the first cause.
  if (decoded.Failure.empty() && (attachments.size() != 1 || attachments[0] != decoded.Name)) {
    decoded.Failure = std::to_string(attachments.size()) + " attachments; Python's email said:\n" +
                      ReadHostFile(log);
  }
}

}  // namespace

std::vector<std::string> MessageFiles(const std::string& folder) {
  // Counting every entry first makes strays and gaps show alike: KND1.MSG and KND3.MSG count as 2,
  // KND2.MSG is not found, and the result is empty. Going by number also puts KND10 after KND9,
  // which sorting by name would not.
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
    ++count;
  }
  std::vector<std::string> files;
  for (size_t n = 1; n <= count; ++n) {
    fs::path file = fs::path(folder) / ("KND" + std::to_string(n) + ".MSG");
    if (!fs::is_regular_file(file)) {
      return {};
    }
    files.push_back(file.string());
  }
  return files;
}

std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Bytes that end in CR LF give no empty last line, because start has then reached the size;
  // empty input gives no lines.
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string AsSentByHost(std::string bytes) {
  const std::string recipient = "Empfaenger: ";
  const std::string subject = "Betreff: ";
  if (bytes.rfind(recipient, 0) == 0) {
    bytes.replace(0, recipient.size(), "To: ");
  }
  // Searched only after the first header is replaced, because "To: " is 8 characters shorter and
  // moves the line end. Only the second line is looked at, so the same word further down stays.
  size_t second = bytes.find("\r\n");
  if (second != std::string::npos && bytes.compare(second + 2, subject.size(), subject) == 0) {
    bytes.replace(second + 2, subject.size(), "Subject: ");
  }
  return bytes;
}

std::vector<std::string> SentByHost(const std::vector<std::string>& files,
                                    const std::string& sentFolder) {
  fs::create_directories(sentFolder);
  std::vector<std::string> sent;
  for (const std::string& file : files) {
    // The names stay the same, so sentFolder must not be the folder of the originals, or they
    // would be overwritten.
    sent.push_back(sentFolder + "/" + fs::path(file).filename().string());
    WriteHostFile(sent.back(), AsSentByHost(ReadHostFile(file)));
  }
  return sent;
}

DecodedFile DecodeWithUudeview(const std::vector<std::string>& files,
                               const std::string& outFolder) {
  fs::create_directories(outFolder);
  // With -i uudeview asks no questions; RunTool gives it an empty standard input, so none could be
  // answered.
  std::vector<std::string> arguments = {"uudeview", "-i", "-o", "-n", "-m", "-p", outFolder + "/"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  // Beside the folder, not in it, where OnlyFileIn would count it as a second file.
  const std::string log = outFolder + ".log";
  return OnlyFileIn(outFolder, RunTool(arguments, log), log);
}

DecodedFile DecodeMimeWithUudeview(const std::vector<std::string>& files,
                                   const std::string& outFolder) {
  if (files.size() == 1) {
    return DecodeWithUudeview(files, outFolder);
  }
  const std::string partial = outFolder + "-partial";
  // The first pass joins the parts into one message; if it fails, its own result is returned,
  // since there is nothing for a second pass to read.
  DecodedFile inner = DecodeWithUudeview(files, partial);
  if (!inner.Failure.empty()) {
    return inner;
  }
  return DecodeWithUudeview({partial + "/" + inner.Name}, outFolder);
}

DecodedFile DecodeWithPythonEmail(const std::vector<std::string>& files,
                                  const std::string& outFolder) {
  fs::create_directories(outFolder);
  std::vector<std::string> arguments = {"python3", MimeScript, outFolder};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const std::string log = outFolder + ".log";
  DecodedFile decoded = OnlyFileIn(outFolder, RunTool(arguments, log), log);
  // Must follow OnlyFileIn, as it compares the reported attachment with the name found there.
  ReadPythonReport(decoded, log);
  return decoded;
}

}  // namespace kandrel::test_support
