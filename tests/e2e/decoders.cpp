/*
 * Hands message files to outside decoders and returns the one file that comes out, or the reason
 * there is none. Both decoding functions create the output folder, run their tool and leave the
 * verdict to OnlyFileIn. The log and the mail copies lie beside the output folder, not in it,
 * because everything in it counts as written by the tool. Callers therefore pass a folder that is
 * new or empty.
 */
#include "e2e/decoders.h"

#include <filesystem>

namespace kandrel::e2e {
namespace {

namespace fs = std::filesystem;

using test_support::RunTool;
using test_support::WriteHostFile;

const std::string MimeScript = KANDREL_SOURCE_DIR "/tests/interop/mime_reassemble.py";

/// The one file a tool wrote into the folder.
DecodedFile OnlyFileIn(const std::string& folder, int status, const std::string& log) {
  DecodedFile decoded;
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(folder)) {
    written.push_back(entry.path());
  }
  // Exit status 0 alone is not enough: a tool may end well and still write nothing, or write two
  // files.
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

/// What the host does before sending: its import form's header names become the mail's.
std::string AsSentByHost(std::string bytes) {
  const std::string recipient = "Empfaenger: ";
  const std::string subject = "Betreff: ";
  if (bytes.rfind(recipient, 0) == 0) {
    bytes.replace(0, recipient.size(), "To: ");
  }
  // Searched only after the first replacement, which moves the line end. "Empfaenger: Erika",
  // "Betreff: Fotos" becomes "To: Erika", "Subject: Fotos".
  size_t second = bytes.find("\r\n");
  if (second != std::string::npos && bytes.compare(second + 2, subject.size(), subject) == 0) {
    bytes.replace(second + 2, subject.size(), "Subject: ");
  }
  return bytes;
}

}  // namespace

std::vector<std::string> MessageFiles(const std::string& folder) {
  // The number of entries sets how many names must exist, so a gap or a foreign file makes one
  // missing. KND1.MSG and KND3.MSG count 2, KND2.MSG is not found, and the result is empty.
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
  // A CR LF at the very end adds no empty line, but empty lines in between are kept.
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

DecodedFile DecodeWithPythonEmail(const std::vector<std::string>& files,
                                  const std::string& outFolder) {
  fs::create_directories(outFolder);
  std::vector<std::string> arguments = {"python3", MimeScript, outFolder};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const std::string log = outFolder + ".log";
  return OnlyFileIn(outFolder, RunTool(arguments, log), log);
}

DecodedFile DecodeWithUudeview(const std::vector<std::string>& files,
                               const std::string& outFolder) {
  const std::string mail = outFolder + ".mail";
  fs::create_directories(mail);
  fs::create_directories(outFolder);
  // With -i uudeview asks no questions, which nobody could answer here.
  std::vector<std::string> arguments = {"uudeview", "-i", "-o", "-n", "-m", "-p", outFolder + "/"};
  for (const std::string& file : files) {
    // The copies keep their names, and the run's own files stay unchanged.
    std::string copy = mail + "/" + fs::path(file).filename().string();
    WriteHostFile(copy, AsSentByHost(ReadHostFile(file)));
    arguments.push_back(copy);
  }
  const std::string log = outFolder + ".log";
  return OnlyFileIn(outFolder, RunTool(arguments, log), log);
}

}  // namespace kandrel::e2e
