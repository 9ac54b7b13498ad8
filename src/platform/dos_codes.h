// The numbers DOS answers with: the error numbers of its file services and the attribute
// bits of directory entries. The drives and the INT 21h services share them.
#pragma once

#include <cstdint>

namespace kandrel::platform::dos {

enum : uint16_t {
  ErrInvalidFunction = 0x01,  // an origin or path form the service does not know
  ErrFileNotFound = 0x02,
  ErrPathNotFound = 0x03,
  ErrTooManyOpenFiles = 0x04,
  ErrAccessDenied = 0x05,
  ErrInvalidHandle = 0x06,
  ErrInvalidAccess = 0x0C,  // access code other than 0, 1 or 2
  ErrInvalidDrive = 0x0F,
  ErrNotSameDevice = 0x11,  // a rename to another drive
  ErrNoMoreFiles = 0x12,
  ErrLockViolation = 0x21,  // the folder is locked by another holder
  ErrFileExists = 0x50,     // 716Ch without an action for an existing file; 5Bh
  ErrNegativeSeek = 0x83,   // a seek before the start of the file (not wrapped)
  // What AX holds after a long-name call on a DOS or drive without long names.
  ErrNoLongNames = 0x7100,
};

// Attribute bits.
enum : uint8_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrVolume = 0x08,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
};

/// A create's attribute beyond DOS's byte, as Win32 names it: the file is temporary, removed
/// by the host if a signal ends the process before the file is renamed or removed.
constexpr uint16_t AttrTemporary = 0x100;

}  // namespace kandrel::platform::dos
