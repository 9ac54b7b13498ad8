/*
 * Holds the run's error code and maps each code to its German message. The texts are code page 437
 * bytes, so umlauts and sharp s are written as hex escapes.
 */
#include "base/run_state.h"

namespace kandrel {

uint8_t RunState = 0;

std::string_view RunStateMessage(uint8_t code) {
  switch (code) {
    case RunIniUnreadable:
      return "INI-Datei konnte nicht gelesen werden";
    case RunBadMaxSize:
      return "fehlerhafte MAXSIZE-Angabe";
    case RunBadSourceDir:
      return "fehlerhafte SOURCEDIR-Angabe";
    case RunBadAutoexecDir:
      return "fehlerhafte AUTOEXEDIR-Angabe";
    case RunCannotCreateMessage:
      return "Fehler beim Erstellen der Nachricht";
    case RunCannotReadFile:
      return "Fehler beim Lesen der Datei";
    case RunCannotReadMessage:
      return "Fehler beim Lesen der Nachricht";
    case RunUnknownIniCommand:
      return "unbekanntes Kommando in INI-Datei";
    case RunFileTooLarge:
      return "Datei zu gro\xE1";
    case RunFileTooBig:
      // The literal is split before the last letter because a hex escape takes in every hex digit
      // that follows, and "e" is one.
      return "Datei zu gro\xE1 f\x81r diese Teilgr\x94\xE1"
             "e";
    default:
      return {};
  }
}

}  // namespace kandrel
