// The program-wide error code of a run and the message the error box shows for each code.
#pragma once

#include <cstdint>
#include <string_view>

namespace kandrel {

/// 0 while all is well; the first failing stage sets 1 to 10; nothing sets it back.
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
  RunFileTooBig = 9,     // the run needs more parts than the 16-bit part numbers hold
  RunFileTooLarge = 10,  // the file is 2 GiB or more, past the 32-bit sizes
};

/// The message shown for a code (code page 437); empty for 0 and unknown codes.
std::string_view RunStateMessage(uint8_t code);

}  // namespace kandrel
