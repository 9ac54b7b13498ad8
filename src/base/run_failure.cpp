/*
 * Keeps the single program-wide failure note, which each new failure overwrites as a whole.
 */
#include "base/run_failure.h"

namespace kandrel {

RunFailureNote RunFailure;

void NoteFailure(uint8_t code, std::string_view subject, uint8_t cause, int64_t number) {
  RunFailure = RunFailureNote{};
  RunFailure.Code = code;
  RunFailure.Subject = subject;
  RunFailure.Cause = cause;
  RunFailure.Number = number;
}

void NoteSettingFailure(uint8_t code, std::string_view key, std::string_view value, uint16_t line,
                        uint8_t cause) {
  // NoteFailure starts from an empty note, so Key and Line have to be set after it; set earlier,
  // they would be lost.
  NoteFailure(code, value, cause);
  RunFailure.Key = key;
  RunFailure.Line = line;
}

void ResetRunFailure() {
  RunFailure = RunFailureNote{};
}

}  // namespace kandrel
