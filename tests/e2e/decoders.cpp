#include "e2e/decoders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kandrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string MimeScript = KANDREL_SOURCE_DIR "/tests/interop/mime_reassemble.py";

/// Runs a tool under `timeout 60` with empty standard input and both outputs into the log;
/// returns its exit status (124 when the time ran out, -1 when it did not end normally).
int RunTool(const std::vector<std::string>& arguments, const std::string& log) {
  std::vector<std::string> full = {"timeout", "60"};
  full.insert(full.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : full) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// The one file a tool wrote into the folder.
DecodedFile OnlyFileIn(const std::string& folder, int status, const std::string& log) {
  DecodedFile decoded;
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(folder)) {
    written.push_back(entry.path());
  }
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
  size_t second = bytes.find("\r\n");
  if (second != std::string::npos && bytes.compare(second + 2, subject.size(), subject) == 0) {
    bytes.replace(second + 2, subject.size(), "Subject: ");
  }
  return bytes;
}

}  // namespace

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> MessageFiles(const std::string& folder) {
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
  std::vector<std::string> arguments = {"uudeview", "-i", "-o", "-n", "-m", "-p", outFolder + "/"};
  for (const std::string& file : files) {
    std::string copy = mail + "/" + fs::path(file).filename().string();
    WriteHostFile(copy, AsSentByHost(ReadHostFile(file)));
    arguments.push_back(copy);
  }
  const std::string log = outFolder + ".log";
  return OnlyFileIn(outFolder, RunTool(arguments, log), log);
}

}  // namespace kandrel::e2e
