/*
 * Builds the German messages for the start of the process as UTF-8 strings and re-encodes them for
 * the locale. The text functions only join fixed parts with the caller's values and return the
 * result; nothing is printed and no state is kept here. InLocale is the separate last step: it
 * walks a finished text with NextCharacter and falls back on code page 437 for what the locale
 * cannot express.
 */
#include "driver/start_texts.h"

#include <climits>
#include <cwchar>
#include <optional>

#include "platform/cell_output.h"
#include "platform/cp437.h"

namespace kandrel {
namespace {

constexpr std::string_view Banner =
    "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n";
constexpr std::string_view CallLine = "Aufruf: kandrel QUELLNACHRICHT";

/// The next UTF-8 character at `at`, and where the one after it starts; U+FFFD for a byte
/// that starts no valid character.
char32_t NextCharacter(std::string_view text, size_t& at) {
  auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80             ? 1
                  : (lead & 0xE0) == 0xC0 ? 2
                  : (lead & 0xF0) == 0xE0 ? 3
                  : (lead & 0xF8) == 0xF0 ? 4
                                          : 0;
  // A stray continuation byte, or a sequence cut off by the end of the text, uses up one byte, so
  // the loop in InLocale moves on and nothing past the end is read.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // The mask drops the length bits of the lead: for C3 A4 it is 1Fh and leaves 3, and 3 << 6 | 24h
  // gives E4h, the letter ä.
  char32_t character = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is skipped, so the byte that broke the sequence is decoded afresh: C3 41
      // gives U+FFFD and then A.
      ++at;
      return 0xFFFD;
    }
    character = character << 6 | (next & 0x3F);
  }
  at += length;
  return character;
}

}  // namespace

std::string HelpText(std::string_view programFolder) {
  return std::string(Banner) + "\n" + std::string(CallLine) +
         "\nEinstellungen: " + std::string(programFolder) +
         "/KANDREL.INI\nAnleitung: " KANDREL_README_PATH "\n";
}

std::string VersionText() {
  return std::string(Banner) + "Version 2.21\n";
}

std::string DrivesProblemText(std::string_view problem) {
  return "kandrel: " + std::string(problem) +
         ". KANDREL_DRIVES berichtigen (BUCHSTABE=ORDNER, Paare durch \";\" getrennt) oder mit "
         "\"unset KANDREL_DRIVES\" entfernen.\n";
}

std::string ProgramOnNoDriveText(std::string_view programFolder) {
  // The escape \xa4 ends at the l because that is no hex digit; a letter from a to f there would
  // become part of it.
  return "kandrel: kein Laufwerk in KANDREL_DRIVES enth\xc3\xa4lt den Ordner des Programms " +
         std::string(programFolder) +
         ", also auch nicht seine KANDREL.INI. Ein Laufwerk eintragen, das diesen Ordner "
         "enth\xc3\xa4lt.\n";
}

std::string TerminalProblemText(std::string_view problem) {
  return "kandrel: " + std::string(problem) + "\n";
}

std::string ArgumentsProblemText(int argumentCount) {
  std::string cause = argumentCount == 0
                          ? std::string("keine Quellnachricht angegeben")
                          : std::to_string(argumentCount) + " Argumente statt einer Quellnachricht";
  return "kandrel: " + cause + ". " + std::string(CallLine) + " (mehr mit kandrel --help).\n";
}

std::string InLocale(std::string_view utf8, bool utf8Locale) {
  if (utf8Locale) {
    return std::string(utf8);
  }
  std::string text;
  for (size_t at = 0; at < utf8.size();) {
    char32_t character = NextCharacter(utf8, at);
    char buffer[MB_LEN_MAX];
    // Fresh for each character, since a failed wcrtomb leaves the state unspecified.
    std::mbstate_t state{};
    size_t length = std::wcrtomb(buffer, static_cast<wchar_t>(character), &state);
    if (length == static_cast<size_t>(-1)) {
      // As the console lines show it: the letter without its accent, else "?".
      std::optional<uint8_t> byte = platform::cp437::ByteOf(character);
      text += byte ? platform::terminal::StandInOf(*byte) : '?';
    } else {
      text.append(buffer, length);
    }
  }
  return text;
}

}  // namespace kandrel
