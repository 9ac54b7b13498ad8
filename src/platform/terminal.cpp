#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/cp437.h"
#include "platform/keymap.h"
#include "platform/signal_actions.h"

// term.h defines macros named after terminfo capabilities; none may leak into the code below.
#undef lines
#undef columns

namespace kandrel::platform::terminal {

namespace {

constexpr int IdleWaitMs = 20;
constexpr size_t PreparedBytes = 1024;
constexpr size_t ConsoleBytes = 8192;

// Kitty's keyboard protocol (disambiguate) and xterm's modifyOtherKeys: asked for at start
// so that Ctrl+Enter and a lone Escape can be told apart, undone at the end.
// xterm's meta modes too: Alt (and Meta) as an ESC prefix instead of the eighth bit, which
// would type a letter such as "ó" for Alt+S. The modes as they were are saved first (XTSAVE)
// and put back at the end (XTRESTORE).
// Mouse buttons and wheel are asked for too (press and release, SGR form), and turned off.
constexpr std::string_view AskKeyReports =
    "\x1b[>1u\x1b[>4;1m\x1b[?1036;1039s\x1b[?1036;1039h\x1b[?1000h\x1b[?1006h";
constexpr std::string_view UndoKeyReports = "\x1b[?1006l\x1b[?1000l\x1b[<u\x1b[>4m\x1b[?1036;1039r";
// CAN ends whatever sequence the drawing was in the middle of when a signal struck.
constexpr std::string_view CancelSequence = "\x18";

// The next step when there is no terminal (UTF-8, for standard error).
constexpr std::string_view StartInTerminal =
    "kandrel in einem Terminal starten (xterm, tmux, die Konsole).";

// Everything the signal handlers touch, prepared in advance: plain bytes and descriptors.
struct SignalView {
  volatile sig_atomic_t Taken = 0;
  int Fd = -1;
  termios Original{};
  termios Raw{};
  char Leave[PreparedBytes]{};
  size_t LeaveLength = 0;
  char Enter[PreparedBytes]{};
  size_t EnterLength = 0;
  // Two copies, so that a handler never reads the one being rewritten.
  char Console[2][ConsoleBytes]{};
  size_t ConsoleLength[2]{};
  volatile sig_atomic_t ConsoleActive = 0;
};
SignalView view;
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t resumePending = 0;

constexpr int DeadlySignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// Async-signal-safe: puts the terminal back, optionally followed by the console lines.
void GiveBackFromSignal(bool withConsole) {
  if (!view.Taken) {
    return;
  }
  view.Taken = 0;
  WriteAll(view.Fd, view.Leave, view.LeaveLength);
  tcsetattr(view.Fd, TCSANOW, &view.Original);
  if (withConsole) {
    int active = view.ConsoleActive;
    WriteAll(view.Fd, view.Console[active], view.ConsoleLength[active]);
  }
}

void SetHandler(int number, void (*handler)(int), int flags, const sigset_t* held = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  if (held != nullptr) {
    action.sa_mask = *held;
  } else {
    sigemptyset(&action.sa_mask);
  }
  sigaction(number, &action, nullptr);
}

extern "C" void OnDeadlySignal(int number) {
  // What the units registered goes first (a run's temporary files): once the shell shows
  // again, the host must look as the run found it.
  signal_actions::RunSignalActions();
  GiveBackFromSignal(true);
  // The handler was reset on entry (SA_RESETHAND) and the signal is not blocked
  // (SA_NODEFER): this ends the process with the signal's own default action.
  raise(number);
}

extern "C" void OnStopSignal(int) {
  int savedErrno = errno;
  if (view.Taken) {
    WriteAll(view.Fd, view.Leave, view.LeaveLength);
    tcsetattr(view.Fd, TCSANOW, &view.Original);
  }
  SetHandler(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);  // stops here until SIGCONT
  SetHandler(SIGTSTP, OnStopSignal, SA_NODEFER);
  errno = savedErrno;
}

extern "C" void OnContinueSignal(int) {
  int savedErrno = errno;
  if (view.Taken) {
    WriteAll(view.Fd, view.Enter, view.EnterLength);
    tcsetattr(view.Fd, TCSANOW, &view.Raw);
    resumePending = 1;
  }
  errno = savedErrno;
}

extern "C" void OnResizeSignal(int) {
  resizePending = 1;
}

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// A terminfo string without its padding marks ($<5>), which only tputs understands.
std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
    return {};
  }
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

void Prepare(char (&buffer)[PreparedBytes], size_t& length, const std::string& bytes) {
  length = std::min(bytes.size(), PreparedBytes);
  std::memcpy(buffer, bytes.data(), length);
}

struct SavedSignals {
  struct sigaction Deadly[std::size(DeadlySignals)]{};
  struct sigaction Stop {};
  struct sigaction Continue {};
  struct sigaction Resize {};
};

void InstallHandlers(SavedSignals& saved) {
  for (size_t i = 0; i < std::size(DeadlySignals); ++i) {
    // Another ending sent from outside waits until the actions are done: each runs only once,
    // so a handler that cut one short would leave it half done. The signal itself stays
    // open, since the handler ends the process by raising it again.
    sigset_t held;
    sigemptyset(&held);
    for (int sent : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      if (sent != DeadlySignals[i]) {
        sigaddset(&held, sent);
      }
    }
    sigaction(DeadlySignals[i], nullptr, &saved.Deadly[i]);
    SetHandler(DeadlySignals[i], OnDeadlySignal, SA_RESETHAND | SA_NODEFER, &held);
  }
  sigaction(SIGTSTP, nullptr, &saved.Stop);
  SetHandler(SIGTSTP, OnStopSignal, SA_NODEFER);
  sigaction(SIGCONT, nullptr, &saved.Continue);
  SetHandler(SIGCONT, OnContinueSignal, SA_RESTART);
  sigaction(SIGWINCH, nullptr, &saved.Resize);
  SetHandler(SIGWINCH, OnResizeSignal, SA_RESTART);
}

void RestoreHandlers(const SavedSignals& saved) {
  for (size_t i = 0; i < std::size(DeadlySignals); ++i) {
    sigaction(DeadlySignals[i], &saved.Deadly[i], nullptr);
  }
  sigaction(SIGTSTP, &saved.Stop, nullptr);
  sigaction(SIGCONT, &saved.Continue, nullptr);
  sigaction(SIGWINCH, &saved.Resize, nullptr);
}

// The terminal of this process while it is taken.
struct Session {
  SCREEN* Screen = nullptr;
  FILE* Out = nullptr;
  FILE* In = nullptr;
  ColourDepth Depth = ColourDepth::Mono;
  bool PaletteSet = false;  // the terminal's 16 colours are the VGA palette for the run
  GlyphSet Glyphs = GlyphSet::Unicode;
  bool Utf8 = true;
  std::array<char32_t, 256> LocaleGlyphs{};  // without UTF-8: each byte's glyph or stand-in
  SavedSignals Signals;
  keymap::KeyDecoder Decoder;
  int64_t LastInputMs = 0;
  DrawPacing Pacing;
  std::optional<ScreenImage> Shown;
  int ShownCursor = -2;  // cell of the visible cursor, -1 hidden, -2 not known
  std::string ConsoleCopy;
};
std::unique_ptr<Session> session;

// The terminal's width as it is now, also after a resize that no drawing has taken yet.
int TerminalColumns() {
  winsize size{};
  if (ioctl(view.Fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return COLS;
}

void CopyConsoleLines(Session& s, const pc::Machine& machine) {
  std::string text =
      ConsoleText(machine.ConsoleLines, machine.ConsoleWrapped, s.Utf8, TerminalColumns());
  if (text == s.ConsoleCopy) {
    return;
  }
  s.ConsoleCopy = text;
  int next = 1 - view.ConsoleActive;
  view.ConsoleLength[next] = std::min(text.size(), ConsoleBytes);
  std::memcpy(view.Console[next], text.data(), view.ConsoleLength[next]);
  view.ConsoleActive = next;
}

void PutCell(const Session& s, int row, int column, const CellLook& look) {
  attr_t attributes = A_NORMAL;
  if (look.Bold) {
    attributes |= A_BOLD;
  }
  if (look.Reverse) {
    attributes |= A_REVERSE;
  }
  auto pair = static_cast<short>(PairOf(look, s.Depth));
  if (look.LineChar != 0) {
    mvwaddch(stdscr, row, column,
             NCURSES_ACS(look.LineChar) | attributes | static_cast<chtype>(COLOR_PAIR(pair)));
    return;
  }
  wchar_t text[2] = {static_cast<wchar_t>(look.Glyph), L'\0'};
  if (!s.Utf8 && look.Glyph >= 0x80) {
    std::optional<uint8_t> byte = cp437::ByteOf(look.Glyph);
    text[0] = static_cast<wchar_t>(byte ? s.LocaleGlyphs[*byte] : U'?');
  }
  cchar_t cell;
  setcchar(&cell, text, attributes, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &cell);
}

// The hint is drawn as cells of the page would be (black on light grey, code page 437), so
// that it reads the same in every locale and shows on light and dark terminals alike.
void PutHint(const Session& s, int row, int columns) {
  constexpr std::string_view Hint = "Terminal zu klein: 80 x 24 Zeichen n\x94tig";
  constexpr uint16_t HintAttribute = 0x70;
  int shown = std::min(columns, static_cast<int>(Hint.size()));
  for (int column = 0; column < shown; ++column) {
    auto cell = static_cast<uint16_t>(HintAttribute << 8 | static_cast<uint8_t>(Hint[column]));
    PutCell(s, row, column, LookOf(cell, false, s.Depth, s.Glyphs));
  }
}

void TakeNewSize(Session& s) {
  winsize size{};
  if (ioctl(view.Fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  werase(stdscr);
  clearok(curscr, TRUE);
  s.Shown.reset();
  s.ShownCursor = -2;
}

int CursorCell(const pc::Machine& machine, int rows, int columns) {
  bool hidden = ((machine.CursorShape >> 8) & 0x20) != 0;
  if (hidden || machine.CursorRow >= rows || machine.CursorColumn >= columns) {
    return -1;
  }
  return machine.CursorRow * ImageColumns + machine.CursorColumn;
}

void ShowCursorAt(Session& s, int cursor) {
  bool visible = cursor >= 0;
  // After a stop the terminal's cursor state is unknown; ncurses only sends a change.
  if (s.ShownCursor == -2) {
    curs_set(visible ? 0 : 1);
  }
  if (visible != (s.ShownCursor >= 0) || s.ShownCursor == -2) {
    curs_set(visible ? 1 : 0);
  }
  if (visible) {
    wmove(stdscr, cursor / ImageColumns, cursor % ImageColumns);
  }
}

void Draw(Session& s, const pc::Machine& machine) {
  if (resizePending) {
    resizePending = 0;
    TakeNewSize(s);
  }
  if (resumePending) {
    resumePending = 0;
    clearok(curscr, TRUE);
    s.Shown.reset();
    s.ShownCursor = -2;
  }
  CopyConsoleLines(s, machine);
  int rows = LINES;
  int columns = COLS;
  // 80 x 24, the size most terminals open with, loses only the page's last row: the picker's
  // bottom frame line, which holds nothing the user needs; every other box stands above it.
  bool small = rows < ImageRows - 1 || columns < ImageColumns;
  int shownRows = std::min(ImageRows, small ? rows - 1 : rows);
  int shownColumns = std::min(ImageColumns, columns);
  bool fresh = !s.Shown;
  ScreenImage image = TakeImage(machine);
  std::vector<int> changed = ChangedCells(s.Shown ? &*s.Shown : nullptr, image);
  int cursor = CursorCell(machine, shownRows, shownColumns);
  if (changed.empty() && cursor == s.ShownCursor) {
    return;
  }
  for (int index : changed) {
    int row = index / ImageColumns;
    int column = index % ImageColumns;
    if (row < shownRows && column < shownColumns) {
      CellLook look = LookOf(image.Cells[index], image.BlinkEnabled, s.Depth, s.Glyphs);
      if (s.Depth != ColourDepth::Mono) {
        MarkFaintText(
            look, image.Cells[index], image.BlinkEnabled,
            s.PaletteSet || s.Depth == ColourDepth::Palette256 || s.Depth == ColourDepth::Direct,
            s.Depth, s.Glyphs);
      }
      PutCell(s, row, column, look);
    }
  }
  if (small && fresh) {
    PutHint(s, rows - 1, columns);
  }
  ShowCursorAt(s, cursor);
  wnoutrefresh(stdscr);
  doupdate();
  s.Shown = image;
  s.ShownCursor = cursor;
}

// The mouse reports the decoder found go to the machine's mouse, as its driver would note them.
void TakeMouse(Session& s, pc::Machine& machine) {
  for (const keymap::MouseReport& report : s.Decoder.TakeMouse()) {
    if (report.Button == keymap::MouseReport::WheelUp ||
        report.Button == keymap::MouseReport::WheelDown) {
      int steps = report.Button == keymap::MouseReport::WheelUp ? -1 : 1;
      pc::NoteMouseWheel(machine, steps, report.Column, report.Row);
      continue;
    }
    uint8_t button = report.Button == keymap::MouseReport::Left    ? pc::MouseLeft
                     : report.Button == keymap::MouseReport::Right ? pc::MouseRight
                                                                   : pc::MouseMiddle;
    pc::NoteMouseButton(machine, button, report.Pressed, report.Column, report.Row);
  }
}

// Takes what the terminal sent into the key queue, waiting at most `waitMs` for it.
void ReadInput(Session& s, pc::Machine& machine, int waitMs) {
  auto push = [&machine](const std::vector<uint16_t>& keys) {
    machine.Keys.insert(machine.Keys.end(), keys.begin(), keys.end());
  };
  if (s.Decoder.Waiting()) {
    int64_t left = s.LastInputMs + keymap::EscapeSilenceMs - NowMs();
    waitMs = static_cast<int>(std::clamp<int64_t>(left, 0, waitMs));
  }
  pollfd input{view.Fd, POLLIN, 0};
  if (poll(&input, 1, waitMs) > 0) {
    char buffer[256];
    ssize_t count = (input.revents & POLLIN) != 0 ? read(view.Fd, buffer, sizeof buffer) : 0;
    if (count > 0) {
      push(s.Decoder.Feed(std::string_view(buffer, static_cast<size_t>(count))));
      TakeMouse(s, machine);
      s.LastInputMs = NowMs();
      if (s.Decoder.TakeRefused() > 0) {
        beep();  // a typed character code page 437 lacks: lost, but not without a sign
      }
    } else if (count == 0 || errno != EINTR) {
      raise(SIGHUP);  // the terminal is gone: end as a hang-up ends
    }
  }
  if (s.Decoder.Waiting() && NowMs() - s.LastInputMs >= keymap::EscapeSilenceMs) {
    push(s.Decoder.Silence());
    s.LastInputMs = NowMs();
  }
}

class TerminalHost : public pc::Host {
 public:
  ~TerminalHost() override;
  void Idle(pc::Machine& machine) override {
    if (session) {
      Draw(*session, machine);
      ReadInput(*session, machine, IdleWaitMs);
      NoteKeys(session->Pacing);
    }
  }
  void Poll(pc::Machine& machine) override {
    if (!session) {
      return;
    }
    if (!TakeWorkDraw(session->Pacing, NowMs())) {
      return;
    }
    Draw(*session, machine);
    // A key that arrives now, after the wait loop's last idle call, is answered by work that
    // follows at once: its first look must draw, as after a key taken by the idle call.
    size_t queued = machine.Keys.size();
    ReadInput(*session, machine, 0);
    if (machine.Keys.size() > queued) {
      NoteKeys(session->Pacing);
    }
  }
};

void SetUpColours(Session& s) {
  s.Depth = ColourDepth::Mono;
  if (!has_colors() || start_color() != OK) {
    return;
  }
  constexpr int DirectColours = 0x1000000;
  if (COLORS >= DirectColours && COLOR_PAIRS >= PairCount(ColourDepth::Direct)) {
    s.Depth = ColourDepth::Direct;
  } else if (COLORS >= 256 && COLOR_PAIRS >= PairCount(ColourDepth::Palette256)) {
    s.Depth = ColourDepth::Palette256;
  } else if (COLORS >= 16 && COLOR_PAIRS >= PairCount(ColourDepth::Sixteen)) {
    s.Depth = ColourDepth::Sixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= PairCount(ColourDepth::Eight)) {
    s.Depth = ColourDepth::Eight;
  } else {
    return;
  }
  assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  for (int pair = 1; pair < PairCount(s.Depth); ++pair) {
    PairColours colours = ColoursOfPair(pair, s.Depth);
    // The extended form takes the RGB values of direct colour, which a short cannot hold.
    init_extended_pair(pair, colours.Foreground, colours.Background);
  }
}

// What the bytes 80h-FFh of the locale's single-byte character set stand for; the C locale
// has none, and there a terminal sends Latin-1.
std::array<char32_t, 128> LocaleHighBytes() {
  const bool plainC = std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968";
  std::array<char32_t, 128> characters{};
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    wchar_t character = 0;
    std::mbstate_t state{};
    size_t length = std::mbrtowc(&character, &in, 1, &state);
    if (length == 1) {
      characters[byte - 0x80] = static_cast<char32_t>(character);
    } else if (plainC) {
      characters[byte - 0x80] = static_cast<char32_t>(byte);
    }
  }
  return characters;
}

void SetUpGlyphs(Session& s) {
  s.Utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  if (s.Utf8) {
    s.Glyphs = GlyphSet::Unicode;
    return;
  }
  if (MB_CUR_MAX == 1) {
    s.Decoder.TakeHighBytesAs(LocaleHighBytes());
  }
  s.Glyphs = Capability("acsc").empty() ? GlyphSet::Plain : GlyphSet::LineDrawing;
  for (int byte = 0; byte < 256; ++byte) {
    char buffer[MB_LEN_MAX];
    std::mbstate_t state{};
    char32_t glyph = cp437::GlyphOf(static_cast<uint8_t>(byte));
    bool shown =
        std::wcrtomb(buffer, static_cast<wchar_t>(glyph), &state) != static_cast<size_t>(-1);
    s.LocaleGlyphs[byte] =
        shown ? glyph : static_cast<char32_t>(StandInOf(static_cast<uint8_t>(byte)));
  }
}

void PrepareSignalBytes(bool palette) {
  std::string leave = std::string(CancelSequence) + std::string(UndoKeyReports) +
                      (palette ? ResetPaletteSequence() : std::string()) + Capability("sgr0") +
                      Capability("cnorm") + Capability("rmcup");
  Prepare(view.Leave, view.LeaveLength, leave);
  std::string enter = Capability("smcup") + std::string(AskKeyReports) +
                      (palette ? SetVgaPaletteSequence() : std::string());
  Prepare(view.Enter, view.EnterLength, enter);
}

// Terminals that take xterm's palette sequences; the Linux console and others would show
// them as text. A terminal that can change its colours says so in terminfo (initc).
bool TakesPaletteSequences() {
  if (!Capability("initc").empty()) {
    return true;
  }
  const char* type = std::getenv("TERM");
  std::string_view name = type != nullptr ? type : "";
  for (std::string_view family : {"xterm", "tmux", "screen", "rxvt", "vte", "foot", "alacritty"}) {
    if (name.starts_with(family)) {
      return true;
    }
  }
  return false;
}

// The VGA palette for the run where the terminal takes it, so that the page looks as on the
// PC; every way out puts the terminal's own palette back.
void SetVgaPalette(Session& s) {
  if (s.Depth == ColourDepth::Mono || !TakesPaletteSequences()) {
    return;
  }
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  s.PaletteSet = true;
  PrepareSignalBytes(true);
  std::string sequence = SetVgaPaletteSequence();
  WriteAll(view.Fd, sequence.data(), sequence.size());
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void EnterRawMode() {
  termios raw{};
  tcgetattr(view.Fd, &raw);
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(view.Fd, TCSANOW, &raw);
  view.Raw = raw;
  def_prog_mode();  // ncurses keeps this mode as the program's own
}

// Ends the session; with a machine, draws it last and writes its console lines.
void EndSession(const pc::Machine* machine) {
  if (!session) {
    return;
  }
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  Session& s = *session;
  if (machine != nullptr) {
    Draw(s, *machine);
  }
  const int columns = TerminalColumns();
  WriteAll(view.Fd, UndoKeyReports.data(), UndoKeyReports.size());
  if (s.PaletteSet) {
    std::string reset = ResetPaletteSequence();
    WriteAll(view.Fd, reset.data(), reset.size());
  }
  endwin();
  tcsetattr(view.Fd, TCSANOW, &view.Original);
  view.Taken = 0;
  if (machine != nullptr) {
    std::string text = ConsoleText(machine->ConsoleLines, machine->ConsoleWrapped, s.Utf8, columns);
    WriteAll(view.Fd, text.data(), text.size());
  }
  delscreen(s.Screen);
  std::fclose(s.Out);
  std::fclose(s.In);
  close(view.Fd);
  view.Fd = -1;
  RestoreHandlers(s.Signals);
  session.reset();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

TerminalHost::~TerminalHost() {
  EndSession(nullptr);
}

FILE* StreamOn(int fd, const char* mode) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return nullptr;
  }
  FILE* stream = fdopen(copy, mode);
  if (stream == nullptr) {
    close(copy);
  }
  return stream;
}

}  // namespace

std::unique_ptr<pc::Host> OpenTerminal(std::string& problem) {
  if (session) {
    problem = "das Terminal ist schon in Gebrauch";
    return nullptr;
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::string(
                  "kein Terminal: /dev/tty l\xc3\xa4sst sich nicht \xc3\xb6"
                  "ffnen. ") +
              std::string(StartInTerminal);
    return nullptr;
  }
  termios original{};
  FILE* out = StreamOn(fd, "w");
  FILE* in = StreamOn(fd, "r");
  if (tcgetattr(fd, &original) != 0 || out == nullptr || in == nullptr) {
    problem = "kein Terminal: /dev/tty ist keines. " + std::string(StartInTerminal);
    if (out != nullptr) {
      std::fclose(out);
    }
    if (in != nullptr) {
      std::fclose(in);
    }
    close(fd);
    return nullptr;
  }
  std::setlocale(LC_CTYPE, "");
  auto s = std::make_unique<Session>();
  view.Fd = fd;
  view.Original = original;
  // ncurses installs handlers of its own only for signals that have none yet.
  InstallHandlers(s->Signals);
  s->Screen = newterm(nullptr, out, in);
  const char* type = std::getenv("TERM");
  std::string named = std::string("der Terminaltyp \"") + (type ? type : "") + "\"";
  // A terminal that cannot place the cursor (dumb, a printing terminal) would get the page
  // as a stream of lines that nobody can read or use, so the run is refused instead.
  if (s->Screen != nullptr && Capability("cup").empty()) {
    delscreen(s->Screen);
    s->Screen = nullptr;
    problem = named +
              " kann den Cursor nicht setzen. kandrel in einem Terminal wie xterm starten oder "
              "TERM richtig setzen, etwa TERM=xterm-256color.";
  } else if (s->Screen == nullptr) {
    problem =
        named + " ist unbekannt. TERM auf einen bekannten Typ setzen, etwa TERM=xterm-256color.";
  }
  if (s->Screen == nullptr) {
    RestoreHandlers(s->Signals);
    tcsetattr(fd, TCSANOW, &original);
    std::fclose(out);
    std::fclose(in);
    close(fd);
    view.Fd = -1;
    return nullptr;
  }
  s->Out = out;
  s->In = in;
  set_term(s->Screen);
  PrepareSignalBytes(false);
  view.Taken = 1;
  typeahead(-1);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  EnterRawMode();
  SetUpColours(*s);
  SetVgaPalette(*s);
  SetUpGlyphs(*s);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
  WriteAll(fd, AskKeyReports.data(), AskKeyReports.size());
  TakeNewSize(*s);
  session = std::move(s);
  return std::make_unique<TerminalHost>();
}

void CloseTerminal(const pc::Machine& machine) {
  EndSession(&machine);
}

}  // namespace kandrel::platform::terminal
