// The program-wide error code of a run and the message the error box shows for each code.
#pragma once

#include <cstdint>
#include <string_view>

namespace kandrel {

/// 0 while all is well; the first failing stage sets 1 to 9; nothing sets it back.
extern uint8_t RunState;

enum : uint8_t {
  RunIniUnreadable = 1,
  RunBadMaxSize = 2,
  RunBadSourceDir = 3,
  RunBadAutoexecDir = 4,
  RunCannotCreateMessage = 5,
  RunCannotReadFile = 6,
  RunCannotReadMessage = 7,
  RunUnknownIniCommand = 8,
  RunFileTooBig = 9,  // the run cannot be numbered in the format's 16/32-bit fields
};

/// The message shown for a code (code page 437); empty for 0 and unknown codes.
std::string_view RunStateMessage(uint8_t code);

}  // namespace kandrel
