/*
 * Opens the controlling terminal as a host that owns its descriptor, then sends the machine's
 * console lines there, converted to UTF-8, in one buffer.
 */
#include "platform/tty_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/cp437.h"

namespace kandrel::platform::tty_lines {
namespace {

class TtyLinesHost : public pc::Host {
 public:
  explicit TtyLinesHost(int fd) : fd_(fd) {}
  ~TtyLinesHost() override { close(fd_); }

  // Key input arrives with the full-screen terminal; until then a waiting program only
  // gives the host its time.
  void Idle(pc::Machine&) override { poll(nullptr, 0, 10); }
  void Poll(pc::Machine&) override {}

  void Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd_, text.data() + done, text.size() - done);
      if (n <= 0) {
        return;
      }
      // A write may take only part of the text: if 60 of 100 bytes go out, the next pass sends 40
      // from offset 60.
      done += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<pc::Host> OpenTtyLines() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  return std::make_unique<TtyLinesHost>(fd);
}

void ShowConsoleLines(pc::Host& host, const pc::Machine& machine) {
  std::string out;
  for (const std::string& line : machine.ConsoleLines) {
    out += cp437::GlyphsToUtf8(line);
    // The carriage return starts the next line at column one even when the terminal doesn't
    // translate line feeds.
    out += "\r\n";
  }
  // The cast is unchecked, so the host must come from OpenTtyLines.
  static_cast<TtyLinesHost&>(host).Write(out);
}

}  // namespace kandrel::platform::tty_lines
