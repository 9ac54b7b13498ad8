// The process entry: sets up the emulated machine on this host, runs the program, and leaves
// the terminal as it found it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include <limits.h>
#include <stdlib.h>

#include "driver/program.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/mount_table.h"
#include "platform/pc.h"
#include "platform/signal_actions.h"
#include "platform/temporaries.h"
#include "platform/terminal.h"
#include "screen/exit_chain.h"

namespace {

namespace platform = kandrel::platform;

extern "C" void OnBreakSignal(int) {
  platform::pc::NoteBreakSignal();
}

std::string OwnProgramPath() {
  char buffer[PATH_MAX];
  if (realpath("/proc/self/exe", buffer) == nullptr) {
    return "C:\\KANDREL";
  }
  return platform::drives::HostPathToDos(buffer);
}

/// $XDG_STATE_HOME/kandrel, by default ~/.local/state/kandrel, in DOS form with its closing
/// backslash; empty when neither variable gives an absolute folder or no drive holds it.
std::string OwnStateFolder() {
  const char* stateHome = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (stateHome != nullptr && stateHome[0] == '/') {
    folder = stateHome;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.local/state";
  } else {
    return std::string();
  }
  std::string dos = platform::drives::HostPathToDos(folder + "/kandrel");
  return dos.empty() ? dos : dos + "\\";
}

/// The drives as KANDREL_DRIVES mounts them, before the terminal is touched; "" when they
/// are good, otherwise the problem.
std::string MountDrives(std::string& programPath) {
  platform::drives::ResetDrives();
  std::string problem = platform::drives::MountDrivesFromEnvironment();
  if (!problem.empty()) {
    return problem;
  }
  programPath = OwnProgramPath();
  if (programPath.empty()) {
    // Without it there is no KANDREL.INI to read.
    return "no drive of KANDREL_DRIVES holds the program's own folder";
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is made: a deadly signal removes the run's temporary files, and only then
  // does the terminal's handler give the terminal back.
  platform::signal_actions::RegisterSignalAction(platform::temporaries::RemoveNotedFiles);
  std::string programPath;
  std::string problem = MountDrives(programPath);
  if (!problem.empty()) {
    std::fprintf(stderr, "kandrel: %s\n", problem.c_str());
    return 1;
  }
  std::unique_ptr<platform::pc::Host> terminal = platform::terminal::OpenTerminal(problem);
  if (!terminal) {
    std::fprintf(stderr, "kandrel: %s\n", problem.c_str());
    return 1;
  }
  platform::dos::ResetDos();
  platform::pc::ResetMachine(std::move(terminal));
  platform::pc::Machine& machine = platform::pc::Pc();
  for (int i = 1; i < argc; ++i) {
    machine.Arguments.push_back(platform::drives::ArgumentToDos(argv[i]));
  }
  machine.ProgramPath = programPath;
  machine.StateFolder = OwnStateFolder();
  std::signal(SIGINT, OnBreakSignal);

  int exitCode = 0;
  try {
    exitCode = kandrel::RunProgram();
  } catch (const std::bad_alloc&) {
    kandrel::RunExitChain();
    platform::terminal::CloseTerminal(machine);
    std::fprintf(stderr, "Laufzeitfehler 203: Heap-Speicher ersch\xc3\xb6pft\n");
    return 203;
  } catch (const std::exception& error) {
    kandrel::RunExitChain();
    platform::terminal::CloseTerminal(machine);
    std::fprintf(stderr, "Laufzeitfehler: %s\n", error.what());
    return 255;
  }
  kandrel::RunExitChain();
  platform::terminal::CloseTerminal(machine);
  return exitCode;
}
