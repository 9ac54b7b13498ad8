#include "platform/keymap.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "platform/cp437.h"

namespace kandrel::platform::keymap {
namespace {

constexpr uint8_t Esc = 0x1B;
// Longer than any key report; a runaway sequence is dropped rather than kept forever.
constexpr size_t MaxSequence = 48;

enum class Named : uint8_t {
  None,  // a character key
  Escape,
  Enter,
  Tab,
  Backspace,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

constexpr uint8_t ModShift = 1;
constexpr uint8_t ModAlt = 2;
constexpr uint8_t ModCtrl = 4;

struct Press {
  Named Key = Named::None;
  char32_t Char = 0;  // Unicode, for Named::None
  uint8_t Mods = 0;
};

// What the front of the input holds.
struct Step {
  Step() = default;
  Step(size_t length, std::optional<Press> key, bool cut = false)
      : Length(length), Key(key), Cut(cut) {}
  size_t Length = 0;         // 0: the input ends inside a sequence
  std::optional<Press> Key;  // nothing: the bytes are dropped
  bool Cut = false;          // a sequence cut off by a silence
  bool Refused = false;      // a character that code page 437 lacks
  std::optional<MouseReport> Mouse;
};

struct NamedWords {
  uint16_t Plain, Shift, Ctrl, Alt;
};

// The enhanced keyboard BIOS words of the named keys, in the order of Named.
constexpr NamedWords NamedTable[] = {
    {0, 0, 0, 0},
    {0x011B, 0x011B, 0x011B, 0x0100},  // Escape
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // Page Up
    {0x5100, 0x5100, 0x7600, 0xA100},  // Page Down
    {0x5200, 0x5200, 0x9200, 0xA200},  // Insert
    {0x5300, 0x5300, 0x9300, 0xA300},  // Delete
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};

// Keys that a terminal sends as one number: a control byte, the code of CSI code ~, the
// character code of kitty's CSI u (and xterm's CSI 27;m;code ~), or the final letter of a
// CSI or SS3 sequence.
struct NumberedKey {
  int Number;
  Named Key;
  uint8_t Mods = 0;
};

constexpr NumberedKey ControlKeys[] = {
    {0x0D, Named::Enter},     {0x0A, Named::Enter, ModCtrl}, {0x09, Named::Tab},
    {0x08, Named::Backspace}, {0x7F, Named::Backspace},
};

constexpr NumberedKey CodeKeys[] = {
    {27, Named::Escape},   {13, Named::Enter},      {9, Named::Tab},
    {8, Named::Backspace}, {127, Named::Backspace},
};

// Character codes that stand for a named key only with exactly these modifiers. Ctrl+J is
// the confirming key, as its LF is on terminals that send the control byte.
constexpr NumberedKey ModifiedCodeKeys[] = {
    {'j', Named::Enter, ModCtrl},
};

constexpr NumberedKey TildeKeys[] = {
    {1, Named::Home}, {7, Named::Home}, {2, Named::Insert}, {3, Named::Delete},
    {4, Named::End},  {8, Named::End},  {5, Named::PageUp}, {6, Named::PageDown},
    {11, Named::F1},  {12, Named::F2},  {13, Named::F3},    {14, Named::F4},
    {15, Named::F5},  {17, Named::F6},  {18, Named::F7},    {19, Named::F8},
    {20, Named::F9},  {21, Named::F10}, {23, Named::F11},   {24, Named::F12},
};

constexpr NumberedKey LetterKeys[] = {
    {'A', Named::Up},   {'B', Named::Down}, {'C', Named::Right}, {'D', Named::Left},
    {'H', Named::Home}, {'F', Named::End},  {'P', Named::F1},    {'Q', Named::F2},
    {'R', Named::F3},   {'S', Named::F4},
};

const NumberedKey* FindKey(std::span<const NumberedKey> table, int number) {
  for (const NumberedKey& key : table) {
    if (key.Number == number) {
      return &key;
    }
  }
  return nullptr;
}

std::optional<Named> KeyOf(std::span<const NumberedKey> table, int number) {
  const NumberedKey* key = FindKey(table, number);
  return key != nullptr ? std::optional<Named>(key->Key) : std::nullopt;
}

Named FunctionKey(int number) {
  return static_cast<Named>(static_cast<int>(Named::F1) + number - 1);
}

// US layout: the keys of one row of the keyboard, unshifted and shifted, and the scan code
// of the first key.
struct KeyRow {
  std::string_view Plain;
  std::string_view Shifted;
  uint8_t FirstScan;
};
constexpr KeyRow KeyRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};
constexpr uint8_t SpaceScan = 0x39;
constexpr uint8_t AltNumberRowScan = 0x78;  // Alt with the number row has scan codes of its own

struct KeyPlace {
  const KeyRow* Row = nullptr;
  size_t Index = 0;
};

KeyPlace PlaceOf(char c) {
  for (const KeyRow& row : KeyRows) {
    for (std::string_view keys : {row.Plain, row.Shifted}) {
      size_t index = keys.find(c);
      if (index != std::string_view::npos) {
        return {&row, index};
      }
    }
  }
  return {};
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<uint16_t> AsciiWord(char c, bool shift, bool alt, bool ctrl) {
  if (c == ' ') {
    return ctrl ? std::nullopt : std::optional<uint16_t>(SpaceScan << 8 | ' ');
  }
  KeyPlace place = PlaceOf(c);
  if (place.Row == nullptr) {
    return std::nullopt;
  }
  auto scan = static_cast<uint16_t>(place.Row->FirstScan + place.Index);
  if (ctrl) {
    if (!IsLetter(c)) {
      return std::nullopt;
    }
    return static_cast<uint16_t>(scan << 8 | ((c | 0x20) - 'a' + 1));
  }
  if (alt) {
    if (place.Row == &KeyRows[0]) {
      scan = static_cast<uint16_t>(AltNumberRowScan + place.Index);
    }
    return static_cast<uint16_t>(scan << 8);
  }
  if (shift) {
    c = place.Row->Shifted[place.Index];
  }
  return static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(c));
}

std::optional<uint16_t> WordOf(const Press& press) {
  bool shift = (press.Mods & ModShift) != 0;
  bool alt = (press.Mods & ModAlt) != 0;
  bool ctrl = (press.Mods & ModCtrl) != 0;
  if (ctrl && alt) {
    return std::nullopt;
  }
  if (press.Key != Named::None) {
    const NamedWords& words = NamedTable[static_cast<size_t>(press.Key)];
    return ctrl ? words.Ctrl : alt ? words.Alt : shift ? words.Shift : words.Plain;
  }
  if (press.Char >= 0x80) {
    if (alt || ctrl) {
      return std::nullopt;
    }
    std::optional<uint8_t> byte = cp437::ByteOf(press.Char);
    if (!byte) {
      return std::nullopt;
    }
    return *byte;
  }
  if (press.Char < 0x20 || press.Char == 0x7F) {
    return std::nullopt;
  }
  return AsciiWord(static_cast<char>(press.Char), shift, alt, ctrl);
}

Press NamedPress(Named key, uint8_t mods = 0) {
  return Press{key, 0, mods};
}

Press CharPress(char32_t c, uint8_t mods = 0) {
  return Press{Named::None, c, mods};
}

std::optional<Press> ControlPress(uint8_t byte) {
  if (const NumberedKey* key = FindKey(ControlKeys, byte)) {
    return NamedPress(key->Key, key->Mods);
  }
  if (byte >= 0x01 && byte <= 0x1A) {
    return CharPress(static_cast<char32_t>('a' + byte - 1), ModCtrl);
  }
  return std::nullopt;
}

// The numbers of a parameter string: up to four fields split by ';', each of up to three
// parts split by ':'; -1 stands for a part left empty.
struct Params {
  std::array<std::array<int, 3>, 4> Parts{};
  int Fields = 1;
  bool Valid = true;

  int Get(int field, int part, int fallback) const {
    if (field >= Fields || Parts[field][part] < 0) {
      return fallback;
    }
    return Parts[field][part];
  }
};

Params ParseParams(std::string_view text) {
  Params params;
  for (auto& field : params.Parts) {
    field.fill(-1);
  }
  int field = 0;
  int part = 0;
  for (char c : text) {
    if (c == ';') {
      part = 0;
      if (++field >= 4) {
        params.Valid = false;
        return params;
      }
      params.Fields = field + 1;
    } else if (c == ':') {
      if (++part >= 3) {
        params.Valid = false;
        return params;
      }
    } else if (c >= '0' && c <= '9') {
      int& value = params.Parts[field][part];
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 0x7FFFFF);
    } else {
      params.Valid = false;
      return params;
    }
  }
  return params;
}

// The modifier number of xterm and kitty reports: 1 + Shift 1, Alt 2, Ctrl 4, Super 8,
// Hyper 16, Meta 32, Caps Lock 64, Num Lock 128. Meta counts as Alt; the locks are ignored.
std::optional<uint8_t> ModsOf(int number) {
  if (number < 1) {
    return std::nullopt;
  }
  int bits = number - 1;
  uint8_t mods = 0;
  if ((bits & 1) != 0) {
    mods |= ModShift;
  }
  if ((bits & (2 | 32)) != 0) {
    mods |= ModAlt;
  }
  if ((bits & 4) != 0) {
    mods |= ModCtrl;
  }
  return mods;
}

// A key given by its character code (kitty's CSI u, xterm's CSI 27;m;c~).
std::optional<Press> CodePress(int code, uint8_t mods) {
  if (const NumberedKey* key = FindKey(CodeKeys, code)) {
    return NamedPress(key->Key, mods);
  }
  if (const NumberedKey* key = FindKey(ModifiedCodeKeys, code); key && key->Mods == mods) {
    return NamedPress(key->Key, mods);
  }
  // Kitty's functional keys live in the private use area; the program has none of them.
  bool privateUse = code >= 0xE000 && code <= 0xF8FF;
  if (code < 0x20 || code > 0x10FFFF || privateUse) {
    return std::nullopt;
  }
  return CharPress(static_cast<char32_t>(code), mods);
}

// rxvt's shifted (CSI) and controlled (SS3) arrows.
std::optional<Named> RxvtArrow(uint8_t final) {
  if (final < 'a' || final > 'd') {
    return std::nullopt;
  }
  return KeyOf(LetterKeys, final - 'a' + 'A');
}

std::optional<Press> TildePress(const Params& params, uint8_t final) {
  int code = params.Get(0, 0, -1);
  std::optional<uint8_t> mods = ModsOf(params.Get(1, 0, 1));
  if (!mods) {
    return std::nullopt;
  }
  if (code == 27 && final == '~') {
    return CodePress(params.Get(2, 0, -1), *mods);
  }
  std::optional<Named> key = KeyOf(TildeKeys, code);
  if (!key || params.Fields > 2) {
    return std::nullopt;
  }
  switch (final) {
    case '^':
      return NamedPress(*key, ModCtrl);
    case '$':
      return NamedPress(*key, ModShift);
    case '@':
      return NamedPress(*key, ModCtrl | ModShift);
    default:
      return NamedPress(*key, *mods);
  }
}

std::optional<Press> CsiKey(std::string_view paramText, std::string_view intermediates,
                            uint8_t final) {
  // Private markers (< = > ?) introduce mouse reports and replies, never keys.
  if (!intermediates.empty() || (!paramText.empty() && paramText[0] >= 0x3C)) {
    return std::nullopt;
  }
  Params params = ParseParams(paramText);
  if (!params.Valid) {
    return std::nullopt;
  }
  std::optional<uint8_t> mods = ModsOf(params.Get(1, 0, 1));
  // Kitty reports key releases only when asked to; they are never keys.
  if (!mods || params.Get(1, 1, 1) == 3) {
    return std::nullopt;
  }
  switch (final) {
    case '~':
    case '^':
    case '$':
    case '@':
      return TildePress(params, final);
    case 'u':
      return CodePress(params.Get(0, 0, -1), *mods);
    case 'Z':
      if (params.Get(0, 0, 1) != 1) {
        return std::nullopt;
      }
      return NamedPress(Named::Tab, *mods | ModShift);
    default:
      break;
  }
  if (std::optional<Named> arrow = RxvtArrow(final); arrow && paramText.empty()) {
    return NamedPress(*arrow, ModShift);
  }
  std::optional<Named> key = KeyOf(LetterKeys, final);
  if (!key || params.Get(0, 0, 1) != 1 || params.Fields > 2) {
    return std::nullopt;
  }
  return NamedPress(*key, *mods);
}

std::optional<Press> Ss3Key(std::string_view paramText, uint8_t final) {
  Params params = ParseParams(paramText);
  if (!params.Valid || params.Fields > 2) {
    return std::nullopt;
  }
  // Some terminals send the modifier alone (ESC O 5 A), others as xterm does (ESC O 1;5 A).
  std::optional<uint8_t> mods = ModsOf(params.Get(params.Fields - 1, 0, 1));
  if (!mods) {
    return std::nullopt;
  }
  if (final == 'M') {
    return NamedPress(Named::Enter, *mods);
  }
  if (std::optional<Named> arrow = RxvtArrow(final)) {
    return NamedPress(*arrow, ModCtrl);
  }
  std::optional<Named> key = KeyOf(LetterKeys, final);
  if (!key) {
    return std::nullopt;
  }
  return NamedPress(*key, *mods);
}

bool InRange(uint8_t byte, uint8_t low, uint8_t high) {
  return byte >= low && byte <= high;
}

// The input ran out inside a sequence: wait for more, or drop it (and its late rest) when
// silence has elapsed or it runs longer than any key report.
Step Unfinished(std::string_view input, bool silent) {
  if (silent || input.size() > MaxSequence) {
    return Step{input.size(), std::nullopt, true};
  }
  return Step{};
}

// A sequence that runs past the limit is dropped at the limit (its rest is skipped as a late
// rest), whether it arrived in one read or in many: the keys after it must not depend on how
// the terminal's bytes were cut into reads.
bool RunsAway(size_t scanned) {
  return scanned > MaxSequence;
}

Step Runaway() {
  return Step{MaxSequence + 1, std::nullopt, true};
}

bool IsParameterByte(uint8_t byte) {
  return InRange(byte, 0x20, 0x3F);
}

bool IsFinalByte(uint8_t byte) {
  return InRange(byte, 0x40, 0x7E);
}

// The step of a sequence whose parameters end at pos, unless a final byte stands there: a
// runaway, the input running out, or a stray byte that breaks the sequence off (and starts
// afresh).
std::optional<Step> WithoutFinal(std::string_view input, size_t pos, bool silent) {
  if (RunsAway(pos)) {
    return Runaway();
  }
  if (pos >= input.size()) {
    return Unfinished(input, silent);
  }
  if (!IsFinalByte(static_cast<uint8_t>(input[pos]))) {
    return Step{pos, std::nullopt};
  }
  return std::nullopt;
}

// The button code of a mouse report: bits 0-1 the button, 64 the wheel; motion (32) and the
// modifier bits are not reported on.
std::optional<MouseReport> MouseOf(int code, int column, int row, bool pressed) {
  if ((code & 32) != 0 || column < 1 || row < 1) {
    return std::nullopt;
  }
  MouseReport report;
  int button = code & 3;
  if ((code & 64) != 0) {
    if (button > 1) {
      return std::nullopt;
    }
    report.Button = button == 0 ? MouseReport::WheelUp : MouseReport::WheelDown;
  } else if (button == 3) {
    report.Button = MouseReport::Left;  // the X10 form's release names no button
    pressed = false;
  } else {
    report.Button = static_cast<uint8_t>(button);
  }
  report.Pressed = pressed;
  report.Column = static_cast<uint16_t>(column - 1);
  report.Row = static_cast<uint16_t>(row - 1);
  return report;
}

// CSI < code ; column ; row M (pressed) or m (let go).
std::optional<MouseReport> SgrMouse(std::string_view params, uint8_t final) {
  if ((final != 'M' && final != 'm') || params.empty() || params[0] != '<') {
    return std::nullopt;
  }
  int values[3] = {-1, -1, -1};
  int index = 0;
  for (char c : params.substr(1)) {
    if (c == ';') {
      if (++index > 2) {
        return std::nullopt;
      }
      continue;
    }
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    values[index] = (values[index] < 0 ? 0 : values[index] * 10) + (c - '0');
    if (values[index] > 9999) {
      return std::nullopt;
    }
  }
  if (index != 2 || values[0] < 0 || values[1] < 0 || values[2] < 0) {
    return std::nullopt;
  }
  return MouseOf(values[0], values[1], values[2], final == 'M');
}

// input starts with ESC [ M: the X10 form, three bytes of 32 + value after it.
Step ParseX10Mouse(std::string_view input, bool silent) {
  constexpr size_t length = 6;
  if (input.size() < length) {
    return Unfinished(input, silent);
  }
  auto value = [&input](size_t at) { return static_cast<uint8_t>(input[at]) - 32; };
  Step step{length, std::nullopt};
  step.Mouse = MouseOf(value(3), value(4), value(5), true);
  return step;
}

// input starts with ESC [.
Step ParseCsi(std::string_view input, bool silent) {
  size_t pos = 2;
  if (pos < input.size() && input[pos] == 'M') {
    return ParseX10Mouse(input, silent);
  }
  if (pos < input.size() && input[pos] == '[') {
    // The linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (pos + 1 >= input.size()) {
      return Unfinished(input, silent);
    }
    auto final = static_cast<uint8_t>(input[pos + 1]);
    if (!IsFinalByte(final)) {
      return Step{pos + 1, std::nullopt};
    }
    std::optional<Press> key;
    if (InRange(final, 'A', 'E')) {
      key = NamedPress(FunctionKey(final - 'A' + 1));
    }
    return Step{pos + 2, key};
  }
  size_t paramsStart = pos;
  while (pos < input.size() && InRange(static_cast<uint8_t>(input[pos]), 0x30, 0x3F)) {
    ++pos;
  }
  size_t intermediatesStart = pos;
  while (pos < input.size() && InRange(static_cast<uint8_t>(input[pos]), 0x20, 0x2F)) {
    ++pos;
  }
  if (std::optional<Step> step = WithoutFinal(input, pos, silent)) {
    return *step;
  }
  auto final = static_cast<uint8_t>(input[pos]);
  std::string_view params = input.substr(paramsStart, intermediatesStart - paramsStart);
  std::string_view intermediates = input.substr(intermediatesStart, pos - intermediatesStart);
  Step step{pos + 1, CsiKey(params, intermediates, final)};
  if (intermediates.empty()) {
    step.Mouse = SgrMouse(params, final);
  }
  return step;
}

// input starts with ESC O.
Step ParseSs3(std::string_view input, bool silent) {
  size_t pos = 2;
  while (pos < input.size() && ((input[pos] >= '0' && input[pos] <= '9') || input[pos] == ';')) {
    ++pos;
  }
  if (std::optional<Step> step = WithoutFinal(input, pos, silent)) {
    return *step;
  }
  auto final = static_cast<uint8_t>(input[pos]);
  return Step{pos + 1, Ss3Key(input.substr(2, pos - 2), final)};
}

Step ParseUtf8(std::string_view input, bool silent) {
  auto lead = static_cast<uint8_t>(input[0]);
  size_t length = InRange(lead, 0xC2, 0xDF)   ? 2
                  : InRange(lead, 0xE0, 0xEF) ? 3
                  : InRange(lead, 0xF0, 0xF4) ? 4
                                              : 0;
  if (length == 0) {
    return Step{1, std::nullopt};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= input.size()) {
      return silent ? Step{input.size(), std::nullopt} : Step{};
    }
    if ((static_cast<uint8_t>(input[i]) & 0xC0) != 0x80) {
      return Step{i, std::nullopt};
    }
  }
  std::optional<std::string> byte = cp437::FromUtf8(input.substr(0, length));
  if (!byte || byte->size() != 1) {
    Step refused{length, std::nullopt};
    refused.Refused = cp437::IsUtf8(input.substr(0, length));
    return refused;
  }
  return Step{length, CharPress(cp437::GlyphOf(static_cast<uint8_t>((*byte)[0])))};
}

Step ParseOne(std::string_view input, bool silent);

Step ParseEscape(std::string_view input, bool silent) {
  if (input.size() == 1) {
    return silent ? Step{1, NamedPress(Named::Escape)} : Step{};
  }
  auto next = static_cast<uint8_t>(input[1]);
  // ESC [ or ESC O alone after a silence is Alt with that key; otherwise a sequence.
  if ((next == '[' || next == 'O') && (input.size() > 2 || !silent)) {
    return next == '[' ? ParseCsi(input, silent) : ParseSs3(input, silent);
  }
  // Three ESCs in a row: the first cannot be an Alt prefix of a key.
  if (next == Esc && input.size() > 2 && static_cast<uint8_t>(input[2]) == Esc) {
    return Step{1, NamedPress(Named::Escape)};
  }
  // ESC in front of a key (or of a whole sequence) is Alt with that key.
  Step inner = ParseOne(input.substr(1), silent);
  if (inner.Length == 0) {
    return inner;
  }
  inner.Length += 1;
  if (inner.Key) {
    inner.Key->Mods |= ModAlt;
  }
  return inner;
}

Step ParseOne(std::string_view input, bool silent) {
  auto byte = static_cast<uint8_t>(input[0]);
  if (byte == Esc) {
    return ParseEscape(input, silent);
  }
  if (byte < 0x20 || byte == 0x7F) {
    return Step{1, ControlPress(byte)};
  }
  if (byte < 0x80) {
    return Step{1, CharPress(byte)};
  }
  return ParseUtf8(input, silent);
}

}  // namespace

std::vector<uint16_t> KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  return Decode(false);
}

std::vector<MouseReport> KeyDecoder::TakeMouse() {
  std::vector<MouseReport> reports;
  reports.swap(mouse_);
  return reports;
}

std::vector<uint16_t> KeyDecoder::Silence() {
  if (pending_.empty()) {
    skippingTail_ = false;
    return {};
  }
  return Decode(true);
}

std::vector<uint16_t> KeyDecoder::Decode(bool silent) {
  std::vector<uint16_t> keys;
  std::string_view input = pending_;
  size_t pos = 0;
  while (pos < input.size()) {
    auto byte = static_cast<uint8_t>(input[pos]);
    // The late rest of a sequence that a silence cut off: its parameters and final byte.
    if (skippingTail_) {
      if (IsParameterByte(byte)) {
        ++pos;
        continue;
      }
      skippingTail_ = false;
      if (IsFinalByte(byte)) {
        ++pos;
        continue;
      }
    }
    if (highBytes_ && byte >= 0x80) {
      // C1 controls (80h-9Fh) are no characters anyone types.
      char32_t character = byte >= 0xA0 ? (*highBytes_)[byte - 0x80] : 0;
      std::optional<uint8_t> inCodePage =
          character != 0 ? cp437::ByteOf(character) : std::optional<uint8_t>();
      if (inCodePage && *inCodePage >= 0x80) {
        keys.push_back(*inCodePage);
      } else if (byte >= 0xA0) {
        ++refused_;
      }
      ++pos;
      continue;
    }
    Step step = ParseOne(input.substr(pos), silent);
    if (step.Length == 0) {
      break;
    }
    if (step.Refused) {
      ++refused_;
    }
    pos += step.Length;
    skippingTail_ = step.Cut;
    if (step.Mouse) {
      mouse_.push_back(*step.Mouse);
    }
    if (step.Key) {
      if (std::optional<uint16_t> word = WordOf(*step.Key)) {
        keys.push_back(*word);
      }
    }
  }
  pending_.erase(0, pos);
  return keys;
}

}  // namespace kandrel::platform::keymap
