#include "files/data_file.h"

#include <cstdint>
#include <cstring>

#include "base/text_helpers.h"
#include "files/path_helpers.h"
#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

uint16_t LastIoResult = 0;

namespace {

uint16_t pendingIoError = 0;

constexpr uint16_t VolumeSupportsLongNames = 0x4000;

// Access bytes of the classic open and of the long-name open.
constexpr uint8_t AccessReadDenyWrite = 0x20;
constexpr uint8_t AccessReadWriteExclusive = 0x12;

// Actions and attributes of the long-name create or open.
constexpr uint16_t ActionOpenExisting = 0x01;
constexpr uint16_t ActionCreateOrEmpty = 0x12;
constexpr uint16_t ActionCreateOnly = 0x10;
constexpr uint16_t AttributeArchive = 0x20;

// Short 8.3 form of the path; a substituted drive letter is not resolved.
constexpr uint16_t PathFormShortKeepSubst = 0x8001;
// A short path of up to 255 characters and its zero: on a drive with long names the classic
// services take full paths, not DOS's 67 bytes.
constexpr uint16_t ShortPathBufferSize = 256;

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsCreate(OpenMode mode) {
  return mode == OpenCreate || mode == OpenCreateTemporary;
}

// Long-name open or create; the DataFile is aimed at the short path of the file so that the
// classic services can reach it. A file opened for reading is closed again at once and opened
// through the classic services under that path. A created file keeps the handle of its create:
// a second open would only repeat it, and emptying the file again costs the host a disk write
// at the close.
void OpenByLongName(DataFile& file, const ShortText<255>& path, OpenMode mode) {
  char longPath[256];
  path.CopyZeroTerminated(longPath);
  bool create = IsCreate(mode);
  uint16_t action = mode == OpenCreateTemporary ? ActionCreateOnly
                    : create                    ? ActionCreateOrEmpty
                                                : ActionOpenExisting;
  uint16_t attributes =
      mode == OpenCreateTemporary ? AttributeArchive | dos::AttrTemporary : AttributeArchive;
  dos::LfnOpenReply opened = dos::LfnCreateOpen(
      longPath, create ? AccessReadWriteExclusive : AccessReadDenyWrite, attributes, action);
  uint16_t error = opened.Error;
  bool keepHandle = create && error == 0;
  if (error == 0 && !keepHandle) {
    error = dos::CloseHandle(opened.Handle).Error;
  }
  char shortPath[ShortPathBufferSize] = {};
  if (error == 0) {
    error =
        dos::LfnGetPathName(longPath, PathFormShortKeepSubst, shortPath, ShortPathBufferSize).Error;
  }
  if (error == 0) {
    const void* end = std::memchr(shortPath, 0, ShortPathBufferSize);
    if (end == nullptr) {
      error = dos::ErrAccessDenied;
      file.Path.Clear();
    } else {
      file.Path = std::string_view(shortPath, static_cast<const char*>(end) - shortPath);
    }
  }
  if (keepHandle && error == 0) {
    file.Handle = opened.Handle;
    file.IsOpen = true;
  } else if (keepHandle) {
    dos::CloseHandle(opened.Handle);
    if (mode == OpenCreateTemporary) {
      // The file is new and ours alone: a create that cannot be used leaves nothing.
      dos::LfnDeleteFile(longPath);
    }
  }
  LastIoResult = error;
}

// The services read a path only up to a zero byte, and without long names the classic
// open would get the path's first 79 characters: either cut would open or create some other
// file (later parts of a run would even overwrite the first), so such a path names none.
bool NamesOneFile(const ShortText<255>& path, bool longNames) {
  bool tooLongForClassic = !longNames && path.Size() > ClassicPathCapacity;
  return !HoldsZeroByte(path) && !tooLongForClassic;
}

void OpenClassic(DataFile& file, OpenMode mode, uint8_t access) {
  char dosPath[256];
  file.Path.CopyZeroTerminated(dosPath);
  dos::HandleReply reply = mode == OpenCreate ? dos::CreateFile(dosPath, 0)
                           : mode == OpenCreateTemporary
                               ? dos::CreateNewFile(dosPath, dos::AttrTemporary)
                               : dos::OpenFile(dosPath, access);
  if (reply.Error != 0) {
    SetPendingIoError(reply.Error);
    return;
  }
  file.Handle = reply.Handle;
  file.IsOpen = true;
}

}  // namespace

void SetPendingIoError(uint16_t error) {
  if (error != 0) {
    pendingIoError = error;
  }
}

void StoreIoResult() {
  LastIoResult = pendingIoError;
  pendingIoError = 0;
}

bool HoldsZeroByte(const ShortText<255>& path) {
  return path.View().find('\0') != std::string_view::npos;
}

bool ServicePath(const ShortText<255>& path, char (&out)[256]) {
  if (HoldsZeroByte(path)) {
    return false;
  }
  ShortText<255> fullPath = FullPath(path);
  StripBadPathChars(fullPath);
  fullPath.CopyZeroTerminated(out);
  return true;
}

bool DriveHasLongNames(unsigned char driveLetter) {
  char root[4] = {static_cast<char>(UpperCaseChar(driveLetter)), ':', '\\', 0};
  char fileSystemName[32];
  dos::VolumeInfoReply reply = dos::LfnVolumeInfo(root, fileSystemName, sizeof fileSystemName);
  // A DOS without the long-name services answers with AX 7100h; the reply carries it as Error.
  return reply.Error == 0 && (reply.Flags & VolumeSupportsLongNames) != 0;
}

bool IsShortNameChar(unsigned char c) {
  return c == 0x21 || (c >= 0x23 && c <= 0x29) || c == 0x2D || (c >= 0x30 && c <= 0x39) ||
         (c >= 0x40 && c <= 0x5A) || (c >= 0x5E && c <= 0x60) || c == 0x7B || c == 0x7D ||
         c == 0x7E || c >= 0x80;
}

void MakeShortName(ShortText<80>& name) {
  bool dotKept = false;
  for (int i = name.Size() - 1; i >= 0; --i) {
    name[i] = UpperCaseChar(name[i]);
    if (name[i] == '.' && !dotKept) {
      dotKept = true;
    } else if (!IsShortNameChar(name[i])) {
      name.Delete(i, 1);
    }
  }

  std::string_view whole = name.View();
  size_t dot = whole.find('.');
  ShortText<80> base(whole.substr(0, dot));
  ShortText<4> extension;
  if (dot != std::string_view::npos) {
    extension = whole.substr(dot);
  }

  if (base.Size() > 8) {
    int digits = 0;
    while (digits < base.Size() - 1 && IsDigit(base[base.Size() - 1 - digits])) {
      ++digits;
    }
    if (digits == 0 || digits >= 8) {
      base.Truncate(8);
    } else {
      ShortText<80> kept(base.Sub(0, 8 - digits));
      kept.Append(base.Sub(base.Size() - digits, digits));
      base = kept;
    }
  }
  if (base.Empty()) {
    base = "UNKNOWN";
  }
  name = base;
  name.Append(extension);
}

void OpenFile(DataFile& file, ShortText<255> path, OpenMode mode) {
  // Whatever the file was aimed at before, a failed open leaves it closed.
  file.IsOpen = false;
  // Before the 8.3 name is made, which drops the zero byte and so names another file.
  if (HoldsZeroByte(path)) {
    file.Path.Clear();
    LastIoResult = IoPathNotFound;
    return;
  }
  ShortText<255> fullPath = FullPath(path);
  bool longNames = !fullPath.Empty() && DriveHasLongNames(fullPath[0]);
  if (IsCreate(mode) && !longNames) {
    ShortText<80> name = NamePart(fullPath);
    MakeShortName(name);
    fullPath = DirPart(fullPath) + name;
  }
  StripBadPathChars(fullPath);
  if (!NamesOneFile(fullPath, longNames)) {
    SetPendingIoError(dos::ErrPathNotFound);
    StoreIoResult();
    return;
  }
  uint8_t access = mode == OpenRead ? AccessReadDenyWrite : AccessReadWriteExclusive;
  file.Path = fullPath;
  if (longNames) {
    OpenByLongName(file, fullPath, mode);
    if (LastIoResult != 0) {
      return;
    }
  }
  if (!file.IsOpen) {
    OpenClassic(file, mode, access);
  }
  StoreIoResult();
}

void CloseFile(DataFile& file) {
  if (!file.IsOpen) {
    SetPendingIoError(IoNotOpen);
  } else {
    SetPendingIoError(dos::CloseHandle(file.Handle).Error);
    file.IsOpen = false;
  }
  StoreIoResult();
}

uint16_t ReadFile(DataFile& file, void* buffer, uint16_t count) {
  uint16_t read = 0;
  if (!file.IsOpen) {
    SetPendingIoError(IoNotOpen);
  } else {
    dos::CountReply reply = dos::ReadHandle(file.Handle, buffer, count);
    SetPendingIoError(reply.Error);
    read = reply.Error == 0 ? reply.Count : 0;
  }
  StoreIoResult();
  return read;
}

void WriteFile(DataFile& file, const void* buffer, uint16_t count) {
  if (!file.IsOpen) {
    SetPendingIoError(IoNotOpen);
  } else {
    dos::CountReply reply = dos::WriteHandle(file.Handle, buffer, count);
    SetPendingIoError(reply.Error != 0 ? reply.Error : reply.Count < count ? IoShortWrite : 0);
  }
  StoreIoResult();
}

int64_t FileSizeOf(DataFile& file) {
  constexpr uint8_t FromStart = 0, FromHere = 1, FromEnd = 2;
  if (!file.IsOpen) {
    SetPendingIoError(IoNotOpen);
    StoreIoResult();
    return -1;
  }
  dos::SeekReply here = dos::SeekHandle(file.Handle, FromHere, 0);
  dos::SeekReply end = here;
  if (here.Error == 0) {
    end = dos::SeekHandle(file.Handle, FromEnd, 0);
  }
  if (end.Error == 0) {
    // Offsets from the start count unsigned, so the cast keeps a position past 2 GiB.
    end.Error = dos::SeekHandle(file.Handle, FromStart, static_cast<int32_t>(here.Position)).Error;
  }
  SetPendingIoError(end.Error);
  StoreIoResult();
  return end.Error == 0 ? static_cast<int64_t>(end.Position) : -1;
}

void SeekFile(DataFile& file, int64_t position) {
  constexpr uint8_t FromStart = 0;
  if (!file.IsOpen) {
    SetPendingIoError(IoNotOpen);
  } else if (position < 0 || position > INT32_MAX) {
    SetPendingIoError(IoSeekError);
  } else {
    SetPendingIoError(
        dos::SeekHandle(file.Handle, FromStart, static_cast<int32_t>(position)).Error);
  }
  StoreIoResult();
}

bool ShortPathOf(const ShortText<255>& path, ShortText<255>& shortPath) {
  if (path.Empty() || HoldsZeroByte(path) || !DriveHasLongNames(path[0])) {
    return false;
  }
  char longPath[256];
  path.CopyZeroTerminated(longPath);
  char buffer[ShortPathBufferSize] = {};
  if (dos::LfnGetPathName(longPath, PathFormShortKeepSubst, buffer, ShortPathBufferSize).Error !=
      0) {
    return false;
  }
  const void* end = std::memchr(buffer, 0, ShortPathBufferSize);
  if (end == nullptr) {
    return false;
  }
  shortPath = std::string_view(buffer, static_cast<const char*>(end) - buffer);
  return true;
}

void EraseFile(ShortText<255> path) {
  char dosPath[256];
  if (!ServicePath(path, dosPath)) {
    LastIoResult = IoPathNotFound;
    return;
  }
  bool longNames = dosPath[0] != 0 && DriveHasLongNames(static_cast<unsigned char>(dosPath[0]));
  dos::Reply reply = longNames ? dos::LfnDeleteFile(dosPath) : dos::DeleteFile(dosPath);
  SetPendingIoError(reply.Error);
  StoreIoResult();
}

void ResetFileState() {
  LastIoResult = 0;
  pendingIoError = 0;
}

}  // namespace kandrel
