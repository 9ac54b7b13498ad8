// The process entry: sets up the emulated machine on this host, runs the program, and leaves
// the terminal as it found it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <limits.h>
#include <stdlib.h>

#include "driver/program.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "platform/tty_lines.h"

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

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<platform::pc::Host> tty = platform::tty_lines::OpenTtyLines();
  if (!tty) {
    std::fprintf(stderr, "kandrel: no terminal (/dev/tty cannot be opened)\n");
    return 1;
  }
  platform::pc::Host& host = *tty;
  platform::drives::ResetDrives();
  platform::dos::ResetDos();
  platform::pc::ResetMachine(std::move(tty));
  platform::pc::Machine& machine = platform::pc::Pc();
  for (int i = 1; i < argc; ++i) {
    machine.Arguments.push_back(platform::drives::ArgumentToDos(argv[i]));
  }
  machine.ProgramPath = OwnProgramPath();
  std::signal(SIGINT, OnBreakSignal);

  int exitCode = 0;
  try {
    exitCode = kandrel::RunProgram();
  } catch (const std::bad_alloc&) {
    platform::tty_lines::ShowConsoleLines(host, machine);
    std::fprintf(stderr, "Laufzeitfehler 203: Heap-Speicher ersch\xc3\xb6pft\n");
    return 203;
  }
  platform::tty_lines::ShowConsoleLines(host, machine);
  return exitCode;
}
