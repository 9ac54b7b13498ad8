// The keys of a screen as one table: its hint row is made from the entries that carry a
// hint, and F1 opens a box that lists them all. A screen that learns a key adds its row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/short_text.h"

namespace kandrel {

/// One row of a screen's key table (code page 437, German).
struct KeyHelp {
  std::string_view Keys;  // as the help box names them: "Alt+Buchstabe"
  std::string_view Text;  // what they do there
  std::string_view Hint;  // the short form for the hint row ("F1=Hilfe"), or empty
};

/// The hints of the table in its order, one blank between them.
ShortText<80> KeyHintText(std::span<const KeyHelp> keys);

/// The help box: the title in its top frame line, then one line per key. It stays until
/// Escape or F1 and then gives back the screen and the cursor as they were; other keys are
/// taken and do nothing.
void ShowKeyHelp(std::string_view title, std::span<const KeyHelp> keys);

}  // namespace kandrel
