/*
 * Reads and writes whole host files as raw bytes and runs an outside tool to its end with its
 * output in a log. RunTool waits for the process before it returns, so callers can read the log
 * and the tool's files at once.
 */
#include "support/host_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kandrel::test_support {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

int RunTool(const std::vector<std::string>& arguments, const std::string& log) {
  std::vector<std::string> full = {"timeout", "60"};
  full.insert(full.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of full, which must not change or go away before the
  // spawn.
  std::vector<char*> argv;
  for (auto& argument : full) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the open of 1, since the actions run in order and standard error is to share the
  // log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // The program started is timeout, so a missing tool shows as timeout's exit status and not as a
  // failed spawn.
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

}  // namespace kandrel::test_support
