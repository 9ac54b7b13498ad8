/*
 * One process-wide Machine holds the state, and the free functions act on it as the BIOS and DOS
 * services would. Keys reach its queue through the attached host, which KeyWaiting polls when the
 * queue is empty and ReadKey idles until one comes. Console output goes two ways at once, into
 * video memory and into text lines, both placed by the cursor. A break signal only sets a flag;
 * the next key test or idle call turns it into handler calls, which may throw out of that call.
 */
#include "platform/pc.h"

#include <algorithm>
#include <csignal>
#include <ctime>

namespace kandrel::platform::pc {
namespace {

constexpr uint16_t BlankCell = 0x0720;
constexpr uint8_t ConsoleAttribute = 0x07;
constexpr int TabWidth = 8;

// Kept outside the Machine because a signal handler sets it. It holds no count: several signals
// before the next look deliver one break.
volatile sig_atomic_t breakSignalled = 0;

// The flag is cleared before delivery because the 23h handler may throw; set any longer, it would
// deliver the same break again at the next look.
void TakeNotedBreak() {
  if (breakSignalled != 0) {
    breakSignalled = 0;
    DeliverBreak();
  }
}

void FillRow(Machine& machine, uint16_t segment, uint16_t rowStart, uint16_t cell) {
  for (int column = 0; column < ScreenColumns; ++column) {
    machine.WriteWord(segment, static_cast<uint16_t>(rowStart + column * 2), cell);
  }
}

void ClearPage(Machine& machine, uint16_t segment, uint16_t pageOffset) {
  for (int row = 0; row < ScreenRows; ++row) {
    FillRow(machine, segment, static_cast<uint16_t>(pageOffset + row * RowBytes), BlankCell);
  }
}

// Rows move from the top down, so each is read before the next copy overwrites it. On page 0 the
// first cell of row 1 goes from offset 160 to offset 0.
void ScrollPageUp(Machine& machine) {
  uint16_t segment = machine.DisplaySegment();
  uint16_t page = machine.PageOffset;
  for (int row = 1; row < ScreenRows; ++row) {
    for (int column = 0; column < ScreenColumns; ++column) {
      uint16_t from = static_cast<uint16_t>(page + row * RowBytes + column * 2);
      machine.WriteWord(segment, static_cast<uint16_t>(from - RowBytes),
                        machine.ReadWord(segment, from));
    }
  }
  FillRow(machine, segment, static_cast<uint16_t>(page + (ScreenRows - 1) * RowBytes), BlankCell);
}

// The cursor goes one row down; at the bottom row the page scrolls instead.
void LineFeed(Machine& machine) {
  machine.ConsoleLineOpen = false;
  machine.ConsoleWrapPending = false;
  if (machine.CursorRow + 1 >= ScreenRows) {
    ScrollPageUp(machine);
    machine.CursorRow = ScreenRows - 1;
  } else {
    ++machine.CursorRow;
  }
}

// The console lines mirror the rows that console output wrote: a character lands in the
// open line at the cursor column, as it lands on the screen.
void RecordConsoleChar(Machine& machine, unsigned char c) {
  if (!machine.ConsoleLineOpen) {
    if (machine.ConsoleWrapPending) {
      // The size before the new line is added is the index that line will get.
      machine.ConsoleWrapped.push_back(machine.ConsoleLines.size());
      machine.ConsoleWrapPending = false;
    }
    machine.ConsoleLines.emplace_back();
    machine.ConsoleLineOpen = true;
  }
  std::string& line = machine.ConsoleLines.back();
  size_t column = machine.CursorColumn;
  // A cursor beyond the end of the line pads it with blanks: "AB" with the cursor at column 5
  // grows to five characters, then takes the new one as its sixth. After a carriage return or
  // backspace the character replaces the one recorded there.
  if (line.size() <= column) {
    line.resize(column, ' ');
    line += static_cast<char>(c);
  } else {
    line[column] = static_cast<char>(c);
  }
}

void ConsoleChar(Machine& machine, unsigned char c) {
  RecordConsoleChar(machine, c);
  // Row 2, column 3 on page 0 is 2 * 160 + 3 * 2 = offset 326.
  uint16_t offset = static_cast<uint16_t>(machine.PageOffset + machine.CursorRow * RowBytes +
                                          machine.CursorColumn * 2);
  machine.WriteWord(machine.DisplaySegment(), offset,
                    static_cast<uint16_t>(ConsoleAttribute << 8 | c));
  if (machine.CursorColumn + 1 >= ScreenColumns) {
    machine.CursorColumn = 0;
    LineFeed(machine);
    // Must follow LineFeed, which clears it. Only the next character or line feed settles whether
    // a continuation line is recorded.
    machine.ConsoleWrapPending = true;
  } else {
    ++machine.CursorColumn;
  }
}

}  // namespace

Machine::Machine()
    : VideoRam(VideoBytes, 0),
      Vector1B(OriginalBreakHandler1B),
      Vector23(OriginalBreakHandler23),
      Attached(std::make_unique<HeadlessHost>()) {
  // Both adapters' pages get blank cells, not zero bytes, so a later change of CrtPort shows an
  // empty screen too.
  ClearPage(*this, ColourSegment, 0);
  ClearPage(*this, MonochromeSegment, 0);
}

uint16_t Machine::ReadWord(uint16_t segment, uint16_t offset) const {
  // B800h * 16 - B0000h gives index 8000h. The mask works because VideoBytes is a power of two; an
  // address below the window wraps round in unsigned arithmetic and still lands inside the vector.
  uint32_t index = (uint32_t{segment} * 16 + offset - VideoBase) & (VideoBytes - 1);
  uint32_t next = (index + 1) & (VideoBytes - 1);
  return static_cast<uint16_t>(VideoRam[index] | VideoRam[next] << 8);
}

void Machine::WriteWord(uint16_t segment, uint16_t offset, uint16_t word) {
  uint32_t index = (uint32_t{segment} * 16 + offset - VideoBase) & (VideoBytes - 1);
  uint32_t next = (index + 1) & (VideoBytes - 1);
  VideoRam[index] = static_cast<uint8_t>(word & 0xFF);
  VideoRam[next] = static_cast<uint8_t>(word >> 8);
}

uint16_t Machine::DisplaySegment() const {
  return CrtPort == MonochromePort ? MonochromeSegment : ColourSegment;
}

Machine& Pc() {
  static Machine machine;
  return machine;
}

void ResetMachine(std::unique_ptr<Host> host) {
  Machine& machine = Pc();
  // The assignment destroys the host attached before and leaves a headless one, which stays when
  // `host` is null.
  machine = Machine();
  if (host) {
    machine.Attached = std::move(host);
  }
  // The flag is no part of the Machine, so the assignment above does not clear it.
  breakSignalled = 0;
}

// DOS's own 1Bh handler only notes the break; DOS acts on it when it next looks (23h).
void OriginalBreakHandler1B() {
  Pc().BreakPending = true;
}

// The exception passes through DeliverBreak and the key test or idle call that noticed the break,
// so code after those calls does not run.
void OriginalBreakHandler23() {
  throw ProgramBreak();
}

uint16_t ReadBiosWord(uint16_t offset) {
  switch (offset) {
    case BiosPageOffset:
      return Pc().PageOffset;
    case BiosCrtPort:
      return Pc().CrtPort;
    default:
      return 0;
  }
}

void WriteBiosWord(uint16_t offset, uint16_t word) {
  switch (offset) {
    case BiosPageOffset:
      Pc().PageOffset = word;
      break;
    case BiosCrtPort:
      Pc().CrtPort = word;
      break;
    default:
      break;
  }
}

uint8_t GetVideoMode() {
  return Pc().VideoMode;
}

// As the BIOS does, a mode set also makes page 0 the active one.
void SetVideoMode(uint8_t mode) {
  Machine& machine = Pc();
  machine.VideoMode = mode;
  machine.PageOffset = 0;
  ClearPage(machine, machine.DisplaySegment(), 0);
  machine.CursorColumn = 0;
  machine.CursorRow = 0;
  // The next character starts a new console line, since the row it belonged to is cleared; lines
  // recorded earlier stay.
  machine.ConsoleLineOpen = false;
  machine.ConsoleWrapPending = false;
}

void SetCursorShape(uint16_t shape) {
  Pc().CursorShape = shape;
}

void SetCursorPosition(uint8_t page, uint8_t column, uint8_t row) {
  Machine& machine = Pc();
  // Only page 0 has a cursor here; GetCursor reports column 0, row 0 for the others.
  if (page != 0) {
    return;
  }
  // Setting the cursor where it already stands keeps the console line open, so text written in
  // pieces stays one line. A real move ends it.
  if (column != machine.CursorColumn || row != machine.CursorRow) {
    machine.ConsoleLineOpen = false;
    machine.ConsoleWrapPending = false;
  }
  machine.CursorColumn = column;
  machine.CursorRow = row;
}

CursorInfo GetCursor(uint8_t page) {
  const Machine& machine = Pc();
  CursorInfo info;
  info.Shape = machine.CursorShape;
  if (page == 0) {
    info.Column = machine.CursorColumn;
    info.Row = machine.CursorRow;
  }
  return info;
}

void SetBlinkIntensity(uint8_t blink) {
  Pc().BlinkEnabled = blink != 0;
}

void ConsoleWrite(std::string_view text) {
  Machine& machine = Pc();
  for (char byte : text) {
    unsigned char c = static_cast<unsigned char>(byte);
    switch (c) {
      case '\r':
        // The console line stays open, so what follows overwrites it from column 0, as on the
        // screen.
        machine.CursorColumn = 0;
        break;
      case '\n':
        // With no line open nothing was written on this row, so an empty line stands for it; an
        // open line is already in the list.
        if (!machine.ConsoleLineOpen) {
          if (machine.ConsoleWrapPending) {
            // A line that filled the row to its edge ends here, on the row the wrap began.
            machine.ConsoleWrapped.push_back(machine.ConsoleLines.size());
          }
          machine.ConsoleLines.emplace_back();
        }
        LineFeed(machine);
        break;
      case '\a':
        break;
      case '\b':
        if (machine.CursorColumn > 0) {
          --machine.CursorColumn;
        }
        break;
      case '\t':
        // At least one blank is written: from column 8 the tab runs to 16. From column 78 it
        // writes two blanks, wraps to column 0 and stops there, as 0 is a multiple of 8.
        do {
          ConsoleChar(machine, ' ');
        } while (machine.CursorColumn % TabWidth != 0);
        break;
      default:
        ConsoleChar(machine, c);
        break;
    }
  }
}

std::optional<uint16_t> KeyWaiting() {
  TakeNotedBreak();
  Machine& machine = Pc();
  if (machine.Keys.empty() && machine.Attached) {
    machine.Attached->Poll(machine);
    // Catches a signal that came during the poll, before a key is reported.
    TakeNotedBreak();
  }
  if (machine.Keys.empty()) {
    return std::nullopt;
  }
  return machine.Keys.front();
}

MouseStatus GetMouseStatus() {
  MouseState& mouse = Pc().Mouse;
  MouseStatus status{mouse.Buttons, mouse.X, mouse.Y, mouse.Wheel};
  mouse.Wheel = 0;
  return status;
}

MousePresses GetMousePresses(uint8_t button) {
  MouseState& mouse = Pc().Mouse;
  // Numbers above 2 have no counters, so the arrays below must not be indexed with them.
  if (button > MouseMiddle) {
    return {mouse.Buttons, 0, 0, 0};
  }
  MousePresses presses{mouse.Buttons, mouse.Presses[button], mouse.PressX[button],
                       mouse.PressY[button]};
  mouse.Presses[button] = 0;
  return presses;
}

void NoteMouseButton(Machine& machine, uint8_t button, bool pressed, uint16_t column,
                     uint16_t row) {
  MouseState& mouse = machine.Mouse;
  mouse.X = static_cast<uint16_t>(column * MouseCellPixels);
  mouse.Y = static_cast<uint16_t>(row * MouseCellPixels);
  if (button > MouseMiddle) {
    return;
  }
  const auto bit = static_cast<uint16_t>(1u << button);
  // Letting go leaves the press count and place alone, so a quick click is still there for
  // GetMousePresses after the button is up.
  if (!pressed) {
    mouse.Buttons = static_cast<uint16_t>(mouse.Buttons & ~bit);
    return;
  }
  mouse.Buttons = static_cast<uint16_t>(mouse.Buttons | bit);
  // The count stops at FFFFh; wrapping to 0 would report no presses at all.
  if (mouse.Presses[button] < 0xFFFF) {
    ++mouse.Presses[button];
  }
  mouse.PressX[button] = mouse.X;
  mouse.PressY[button] = mouse.Y;
}

void NoteMouseWheel(Machine& machine, int steps, uint16_t column, uint16_t row) {
  MouseState& mouse = machine.Mouse;
  mouse.X = static_cast<uint16_t>(column * MouseCellPixels);
  mouse.Y = static_cast<uint16_t>(row * MouseCellPixels);
  // Steps add up between two calls of GetMouseStatus and are held in range: 120 + 10 stays at 127.
  mouse.Wheel = static_cast<int16_t>(std::clamp(mouse.Wheel + steps, -127, 127));
}

// The loop ends with a key, or with an exception from the host or a break handler.
uint16_t ReadKey() {
  for (;;) {
    if (std::optional<uint16_t> key = KeyWaiting()) {
      Pc().Keys.pop_front();
      return *key;
    }
    IdleCall();
  }
}

void IdleCall() {
  TakeNotedBreak();
  Machine& machine = Pc();
  if (machine.Attached) {
    machine.Attached->Idle(machine);
  } else {
    // Without a host nothing could ever fill the queue: fail as the headless host does.
    HeadlessHost().Idle(machine);
  }
  TakeNotedBreak();
}

// Delivers no noted break itself: the flag waits for the next key test or idle call, so file work
// is not unwound from here.
void ServiceTick() {
  Machine& machine = Pc();
  if (machine.Attached) {
    machine.Attached->Poll(machine);
  }
}

TimeOfDay GetTimeOfDay() {
  const Machine& machine = Pc();
  if (machine.FixedTime) {
    return *machine.FixedTime;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TimeOfDay time;
  time.Hours = static_cast<uint8_t>(local.tm_hour);
  time.Minutes = static_cast<uint8_t>(local.tm_min);
  // A leap second is reported as second 59.
  time.Seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // A hundredth is 10,000,000 ns, so 250,000,000 ns gives 25 and the largest result is 99.
  time.Hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
  return time;
}

CalendarDate GetCalendarDate() {
  const Machine& machine = Pc();
  if (machine.FixedDate) {
    return *machine.FixedDate;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // The host counts years from 1900 and months from 0: 100 and 0 mean January 2000.
  return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
          static_cast<uint8_t>(local.tm_mday)};
}

// Only 1Bh and 23h are kept; other numbers read as nullptr, and SetVector ignores them.
InterruptHandler GetVector(uint8_t number) {
  switch (number) {
    case 0x1B:
      return Pc().Vector1B;
    case 0x23:
      return Pc().Vector23;
    default:
      return nullptr;
  }
}

void SetVector(uint8_t number, InterruptHandler handler) {
  switch (number) {
    case 0x1B:
      Pc().Vector1B = handler;
      break;
    case 0x23:
      Pc().Vector23 = handler;
      break;
    default:
      break;
  }
}

void DeliverBreak() {
  if (InterruptHandler handler = Pc().Vector1B) {
    handler();
  }
  // Cleared before 23h runs, because the original handler there throws and would leave the break
  // pending. Vector 23h is read only now, so a 1Bh handler can still replace it.
  Pc().BreakPending = false;
  if (InterruptHandler handler = Pc().Vector23) {
    handler();
  }
}

void NoteBreakSignal() {
  breakSignalled = 1;
}

namespace {

int criticalDepth = 0;
sigset_t maskBeforeSection;

}  // namespace

void BeginCriticalSection() {
  // Only the outermost section saves the mask; a nested one would save the blocked mask, and the
  // signals would stay held after the end.
  if (criticalDepth++ > 0) {
    return;
  }
  sigset_t held;
  sigemptyset(&held);
  for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGINT, SIGTSTP}) {
    sigaddset(&held, number);
  }
  sigprocmask(SIG_BLOCK, &held, &maskBeforeSection);
}

void EndCriticalSection() {
  // An end without a begin returns here, so no unsaved mask is ever installed.
  if (criticalDepth == 0 || --criticalDepth > 0) {
    return;
  }
  // A signal that came meanwhile is delivered here.
  sigprocmask(SIG_SETMASK, &maskBeforeSection, nullptr);
}

void HeadlessHost::Idle(Machine& machine) {
  // Nothing else adds keys while this host idles, so returning with an empty queue would make
  // ReadKey loop for ever.
  if (machine.Keys.empty()) {
    throw KeyScriptExhausted("the program waits for a key, but the key script is used up");
  }
}

void HeadlessHost::Poll(Machine&) {}

void ScriptKeys(std::initializer_list<uint16_t> keys) {
  Machine& machine = Pc();
  // Added at the back, so keys already queued are read first.
  machine.Keys.insert(machine.Keys.end(), keys.begin(), keys.end());
}

}  // namespace kandrel::platform::pc
