// Terminal input to BIOS key words: a pure decoder over the bytes a terminal sends (xterm,
// vt220, rxvt and linux console forms, kitty and modifyOtherKeys reports) and the silences
// between them. It reads no clock and no device; the caller says when a silence has elapsed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kandrel::platform::keymap {

/// Silence after which a waiting ESC is the Escape key, not the start of a sequence.
constexpr int EscapeSilenceMs = 25;

/// A mouse report (xterm's SGR form, or the older X10 form): the button or wheel, pressed or
/// let go, and the cell, counted from 0.
struct MouseReport {
  enum : uint8_t { Left = 0, Middle = 1, Right = 2, WheelUp = 3, WheelDown = 4 };
  uint8_t Button = Left;
  bool Pressed = true;
  uint16_t Column = 0;
  uint16_t Row = 0;
  bool operator==(const MouseReport&) const = default;
};

class KeyDecoder {
 public:
  /// Takes bytes as they arrived and returns the key words they complete. An incomplete
  /// sequence at the end is kept for the next call.
  std::vector<uint16_t> Feed(std::string_view bytes);
  /// Says that the input stayed silent for EscapeSilenceMs: a waiting ESC becomes Escape
  /// (or Alt with what follows it), a sequence cut off there is dropped, and so is the rest
  /// of it should it arrive before the next silence.
  std::vector<uint16_t> Silence();
  /// True while Silence() would change something, so the caller should time the silence.
  bool Waiting() const { return !pending_.empty() || skippingTail_; }
  /// Input in a single-byte character set: bytes 80h-FFh stand for these characters (0 for
  /// none) instead of starting UTF-8 sequences.
  void TakeHighBytesAs(const std::array<char32_t, 128>& characters) { highBytes_ = characters; }
  /// How many characters were typed since the last call that code page 437 lacks: they
  /// become no key, and the caller tells the user.
  size_t TakeRefused() {
    size_t refused = refused_;
    refused_ = 0;
    return refused;
  }
  /// The mouse reports decoded since the last call, in order; they are never keys.
  std::vector<MouseReport> TakeMouse();

 private:
  std::vector<uint16_t> Decode(bool silent);

  std::string pending_;
  std::vector<MouseReport> mouse_;
  bool skippingTail_ = false;
  std::optional<std::array<char32_t, 128>> highBytes_;
  size_t refused_ = 0;
};

}  // namespace kandrel::platform::keymap
