// The emulated PC the program runs on: text video memory, the BIOS data words it reads,
// video mode and cursor, console output at the cursor, the BIOS keyboard queue, the clock,
// the break vectors and the program environment. The host (a terminal, or the headless
// script of the tests) is an adapter chosen once at start-up.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kandrel::platform::pc {

/// 64 KiB of video memory standing for the linear addresses B0000h-BFFFFh.
constexpr uint32_t VideoBase = 0xB0000;
constexpr uint32_t VideoBytes = 0x10000;

/// The text screen: 80 x 25 cells, each a character byte and an attribute byte.
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr uint16_t RowBytes = ScreenColumns * 2;
/// Video segments of the two adapters and the CRT controller ports that tell them apart.
constexpr uint16_t ColourSegment = 0xB800;
constexpr uint16_t MonochromeSegment = 0xB000;
constexpr uint16_t ColourPort = 0x3D4;
constexpr uint16_t MonochromePort = 0x3B4;

constexpr uint16_t BiosPageOffset = 0x4E;  // word at 0040:004Eh, start of the active page
constexpr uint16_t BiosCrtPort = 0x63;     // word at 0040:0063h, 3D4h colour, 3B4h monochrome

using InterruptHandler = void (*)();

struct TimeOfDay {
  uint8_t Hours = 0;
  uint8_t Minutes = 0;
  uint8_t Seconds = 0;
  uint8_t Hundredths = 0;
};

struct CalendarDate {
  uint16_t Year = 1980;
  uint8_t Month = 1;
  uint8_t Day = 1;
};

class Machine;

/// The mouse as its text-mode driver keeps it: 8 pixels to a cell, buttons 0 left, 1 right,
/// 2 middle; each button counts its presses (and where the last one was) until asked; the
/// wheel counts its steps until asked (negative: away from the user, up).
struct MouseState {
  uint16_t X = 0;
  uint16_t Y = 0;
  uint16_t Buttons = 0;  // bit n: button n held
  uint16_t Presses[3] = {};
  uint16_t PressX[3] = {};
  uint16_t PressY[3] = {};
  int16_t Wheel = 0;
};
constexpr uint16_t MouseCellPixels = 8;
enum : uint8_t { MouseLeft = 0, MouseRight = 1, MouseMiddle = 2 };

/// What the machine needs from outside: a place to show the screen and a source of keys.
class Host {
 public:
  virtual ~Host() = default;
  /// The idle call of a program that waits for a key: show what changed, take any waiting
  /// input into the key queue, and give the host its time (sleep briefly).
  virtual void Idle(Machine& machine) = 0;
  /// A look at the keyboard without waiting: keeps input and, at a limited rate, the display
  /// current while work runs.
  virtual void Poll(Machine& machine) = 0;
};

/// Thrown by the headless host when the program waits for a key its script does not have.
class KeyScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Thrown when a break ends the program through the original DOS handler; the program's
/// entry catches it and leaves through its normal exit path.
class ProgramBreak : public std::exception {
 public:
  const char* what() const noexcept override { return "program ended by Ctrl-Break"; }
};

class Machine {
 public:
  Machine();

  // Video memory and BIOS data.
  std::vector<uint8_t> VideoRam;  // VideoBytes bytes
  uint16_t PageOffset = 0;
  uint16_t CrtPort = ColourPort;
  uint8_t VideoMode = 3;
  bool BlinkEnabled = true;  // false: attribute bit 7 is a bright background

  // Cursor of page 0.
  uint16_t CursorShape = 0x0607;
  uint8_t CursorColumn = 0;
  uint8_t CursorRow = 0;

  // Console output written so far, as lines (code page 437), kept so that the terminal can
  // show them again after the program ends.
  std::vector<std::string> ConsoleLines;
  bool ConsoleLineOpen = false;
  // Indices of console lines that go on from the line before: the text ran past the right
  // edge there, so a wider terminal may show the two as one.
  std::vector<size_t> ConsoleWrapped;
  bool ConsoleWrapPending = false;

  // Keyboard queue of BIOS key words.
  std::deque<uint16_t> Keys;
  // The mouse, where the host reports one.
  MouseState Mouse;

  // Clock: the host clock unless a test fixes it.
  std::optional<TimeOfDay> FixedTime;
  std::optional<CalendarDate> FixedDate;

  // Break vectors 1Bh and 23h.
  InterruptHandler Vector1B = nullptr;
  InterruptHandler Vector23 = nullptr;
  bool BreakPending = false;

  // Program environment.
  std::vector<std::string> Arguments;  // argument 1 onward, code page 437
  std::string ProgramPath;             // the program's own file, DOS form
  /// The host's folder for what the program keeps between runs, DOS form, with its closing
  /// backslash; empty when no drive holds it.
  std::string StateFolder;

  std::unique_ptr<Host> Attached;

  /// Cell word at a segment and byte offset; addresses wrap inside the 64 KiB window.
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const;
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t word);
  /// Segment the display shows: B800h with the colour port, B000h with the monochrome one.
  uint16_t DisplaySegment() const;
};

/// The machine of this process.
Machine& Pc();
/// Gives the machine its start state: mode 3, colour adapter, empty screen and key queue,
/// original break vectors, no arguments, the given host (nullptr: headless, no script).
void ResetMachine(std::unique_ptr<Host> host = nullptr);

/// The original handlers of vectors 1Bh and 23h; 23h ends the program (ProgramBreak).
void OriginalBreakHandler1B();
void OriginalBreakHandler23();

// BIOS data area words (offsets into segment 0040h).
uint16_t ReadBiosWord(uint16_t offset);
void WriteBiosWord(uint16_t offset, uint16_t word);

// INT 10h video services.
uint8_t GetVideoMode();               // 0Fh
void SetVideoMode(uint8_t mode);      // 00h: clears the page, cursor to the top left
void SetCursorShape(uint16_t shape);  // 01h
void SetCursorPosition(uint8_t page, uint8_t column, uint8_t row);  // 02h
struct CursorInfo {
  uint8_t Column = 0;
  uint8_t Row = 0;
  uint16_t Shape = 0;
};
CursorInfo GetCursor(uint8_t page);     // 03h
void SetBlinkIntensity(uint8_t blink);  // 1003h: BL = 0 bright backgrounds, 1 blinking

/// Console output at the cursor: attribute 07h, CR, LF and scrolling as a teletype.
void ConsoleWrite(std::string_view text);

// INT 16h keyboard services and the INT 28h idle call.
std::optional<uint16_t> KeyWaiting();  // 01h: the next key word, not removed
uint16_t ReadKey();                    // 00h: waits (through the idle call) and removes it
void IdleCall();                       // INT 28h

// INT 33h mouse services (the wheel as the usual driver extension reports it).
struct MouseStatus {
  uint16_t Buttons = 0;
  uint16_t X = 0;
  uint16_t Y = 0;
  int16_t Wheel = 0;  // steps since the last call, then cleared
};
MouseStatus GetMouseStatus();  // 03h
struct MousePresses {
  uint16_t Buttons = 0;
  uint16_t Count = 0;  // presses of the button since the last call, then cleared
  uint16_t X = 0;      // where the last of them was
  uint16_t Y = 0;
};
MousePresses GetMousePresses(uint8_t button);  // 05h
/// What the host saw the mouse do, in cells counted from 0: a button pressed or let go
/// (button MouseLeft, MouseRight or MouseMiddle), or the wheel turned (steps).
void NoteMouseButton(Machine& machine, uint8_t button, bool pressed, uint16_t column, uint16_t row);
void NoteMouseWheel(Machine& machine, int steps, uint16_t column, uint16_t row);

/// Called by the DOS file services: a program that works instead of waiting for keys still
/// lets the host keep its display current (the host limits how often it draws).
void ServiceTick();

/// Time of day from the host clock, or the time a test fixed.
TimeOfDay GetTimeOfDay();
/// Today's date from the host clock, or the date a test fixed.
CalendarDate GetCalendarDate();

// Interrupt vectors (DOS services 35h and 25h).
InterruptHandler GetVector(uint8_t number);
void SetVector(uint8_t number, InterruptHandler handler);
/// Delivers a Ctrl-Break from outside: vector 1Bh, then 23h as DOS would notice it.
void DeliverBreak();
/// Async-signal-safe note of a break (for SIGINT): the next key test or idle call delivers it.
void NoteBreakSignal();

// INT 2Ah critical section (80h begin, 81h end): a signal that would end the process (or
// break it) waits until the section is left, so that a step of several host changes is
// made whole or not at all. Sections nest.
void BeginCriticalSection();
void EndCriticalSection();

/// Headless host for tests: keys come from the queue, and waiting for a key that the queue
/// does not hold throws KeyScriptExhausted at once.
class HeadlessHost : public Host {
 public:
  void Idle(Machine& machine) override;
  void Poll(Machine& machine) override;
};

/// Puts a script of key words into the keyboard queue.
void ScriptKeys(std::initializer_list<uint16_t> keys);

}  // namespace kandrel::platform::pc
