// The process entry: sets up the emulated machine on this host, runs the program, and leaves
// the terminal as it found it.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <langinfo.h>
#include <limits.h>
#include <stdlib.h>

#include "driver/program.h"
#include "driver/start_texts.h"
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

/// The folder of the program's own file on the host; "" when it cannot be found.
std::string OwnHostFolder() {
  char buffer[PATH_MAX];
  if (realpath("/proc/self/exe", buffer) == nullptr) {
    return {};
  }
  std::string path(buffer);
  return path.substr(0, path.rfind('/'));
}

/// Writes UTF-8 text to a standard stream in the locale's character set.
void Say(FILE* stream, const std::string& utf8) {
  bool utf8Locale = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  std::fputs(kandrel::InLocale(utf8, utf8Locale).c_str(), stream);
}

/// --help and --version as the one argument answer on standard output, before the terminal
/// is looked for; a host never passes them, so any other single argument stays the source
/// message.
bool AnswersSwitch(int argc, char** argv) {
  if (argc != 2) {
    return false;
  }
  std::string_view argument = argv[1];
  if (argument == "--help") {
    Say(stdout, kandrel::HelpText(OwnHostFolder()));
    return true;
  }
  if (argument == "--version") {
    Say(stdout, kandrel::VersionText());
    return true;
  }
  return false;
}

/// The drives as KANDREL_DRIVES mounts them, before the terminal is touched; "" when they
/// are good, otherwise the line for standard error.
std::string MountDrives(std::string& programPath) {
  platform::drives::ResetDrives();
  std::string problem = platform::drives::MountDrivesFromEnvironment();
  if (!problem.empty()) {
    return kandrel::DrivesProblemText(problem);
  }
  programPath = OwnProgramPath();
  if (programPath.empty()) {
    // Without it there is no KANDREL.INI to read.
    return kandrel::ProgramOnNoDriveText(OwnHostFolder());
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is made: a deadly signal removes the run's temporary files, and only then
  // does the terminal's handler give the terminal back.
  platform::signal_actions::RegisterSignalAction(platform::temporaries::RemoveNotedFiles);
  std::setlocale(LC_CTYPE, "");
  if (AnswersSwitch(argc, argv)) {
    return 0;
  }
  std::string programPath;
  std::string problem = MountDrives(programPath);
  if (!problem.empty()) {
    Say(stderr, problem);
    return 1;
  }
  std::unique_ptr<platform::pc::Host> terminal = platform::terminal::OpenTerminal(problem);
  if (!terminal) {
    Say(stderr, kandrel::TerminalProblemText(problem));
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
  if (argc != 2) {
    // Below the usage lines the console kept: why, and the call.
    Say(stderr, kandrel::ArgumentsProblemText(argc - 1));
  }
  return exitCode;
}
