// Start-up time of the real program: from the exec to the picker's first frame on a terminal
// of 80 x 25 (a pseudo terminal whose output is read until the picker's hint line is seen),
// then Escape ends the run. The program, its settings and a folder to pick from stand in a
// temporary folder; the first run warms the caches and is not counted.
//
//   startup_bench [PROGRAM] [RUNS]   PROGRAM: the built kandrel (default: beside this bench)
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view FirstFrameMark = "ALT+[Laufwerksbuchstabe]";
constexpr double TargetMs = 20.0;

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string DosPath(const fs::path& path) {
  std::string dos = "C:" + path.string();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

/// The program beside its settings, a source message and a folder of files to pick from.
fs::path PrepareFolder(const fs::path& program) {
  char pattern[] = "/tmp/kandrel-startup-bench-XXXXXX";
  fs::path folder = mkdtemp(pattern);
  fs::copy_file(program, folder / "kandrel");
  fs::create_directory(folder / "files");
  fs::create_directory(folder / "AUTOEXEC");
  for (int i = 0; i < 40; ++i) {
    WriteFile(folder / "files" / ("Datei " + std::to_string(i) + ".txt"),
              std::string(i * 100, 'x'));
  }
  WriteFile(folder / "KANDREL.INI",
            "MAXSIZE=16000\r\nSOURCEDIR=" + DosPath(folder / "files") + "\\\r\nDEFAULTCODE=B\r\n");
  WriteFile(folder / "QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  return folder;
}

/// Milliseconds from the fork to the first frame; negative when none came within 5 s.
double OneRun(const fs::path& folder) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  Clock::time_point start = Clock::now();
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    std::string program = (folder / "kandrel").string();
    std::string message = (folder / "QUELLE.MSG").string();
    execl(program.c_str(), program.c_str(), message.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) {
    return -1;
  }
  std::string seen;
  double milliseconds = -1;
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) {
      break;
    }
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    seen.append(buffer, static_cast<size_t>(got));
    if (seen.find(FirstFrameMark) != std::string::npos) {
      milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  // Escape, then silence: the picker ends and so does the run.
  if (write(master, "\x1b", 1) != 1) {
    kill(child, SIGTERM);
  }
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0 || read(master, buffer, sizeof buffer) <= 0) {
      break;
    }
  }
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
  close(master);
  return milliseconds;
}

fs::path ProgramBesideThisBench() {
  char buffer[PATH_MAX];
  if (realpath("/proc/self/exe", buffer) == nullptr) {
    return "kandrel";
  }
  return fs::path(buffer).parent_path() / "kandrel";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path program = argc > 1 ? fs::path(argv[1]) : ProgramBesideThisBench();
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  if (!fs::exists(program)) {
    std::fprintf(stderr, "startup_bench: no program at %s\n", program.c_str());
    return 2;
  }
  fs::path folder = PrepareFolder(program);
  OneRun(folder);  // warms the page cache and the dynamic loader's
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    double milliseconds = OneRun(folder);
    if (milliseconds < 0) {
      std::fprintf(stderr, "startup_bench: run %d showed no picker\n", i + 1);
      fs::remove_all(folder);
      return 1;
    }
    times.push_back(milliseconds);
  }
  fs::remove_all(folder);
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  std::printf(
      "exec to the picker's first frame, %d warm runs: median %.2f ms, fastest %.2f ms, "
      "slowest %.2f ms (target <= %.0f ms: %s)\n",
      runs, median, times.front(), times.back(), TargetMs, median <= TargetMs ? "met" : "MISSED");
  return 0;
}
