#include "files/text_file.h"

#include "files/data_file.h"
#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

namespace {

constexpr uint8_t AccessRead = 0x00;
constexpr unsigned char CarriageReturn = 0x0D;
constexpr unsigned char LineFeed = 0x0A;
constexpr unsigned char EndOfFileMark = 0x1A;

// Makes sure a byte waits in the buffer unless the data has ended; false at the end, at a
// Ctrl-Z and after a failed read, which ends the file too. Only the open reports an outcome:
// the readers test nothing after it, and an error left pending here would make the next
// file's open look failed.
bool ByteWaiting(TextFile& file) {
  if (file.AtEnd) {
    return false;
  }
  if (file.Position == file.Fill) {
    dos::CountReply reply = dos::ReadHandle(file.Handle, file.Buffer, sizeof file.Buffer);
    file.Position = 0;
    file.Fill = reply.Error == 0 ? reply.Count : 0;
    if (file.Fill == 0) {
      file.AtEnd = true;
      return false;
    }
  }
  if (file.Buffer[file.Position] == EndOfFileMark) {
    file.AtEnd = true;
    return false;
  }
  return true;
}

}  // namespace

void OpenTextFile(TextFile& file, ShortText<255> path) {
  char dosPath[256];
  path.CopyZeroTerminated(dosPath);
  dos::HandleReply reply =
      HoldsZeroByte(path) ? dos::HandleReply{IoPathNotFound} : dos::OpenFile(dosPath, AccessRead);
  file.Fill = 0;
  file.Position = 0;
  file.AtEnd = false;
  file.IsOpen = reply.Error == 0;
  file.Handle = reply.Error == 0 ? reply.Handle : 0;
  SetPendingIoError(reply.Error);
}

namespace {

// Takes the bytes of one line up to its end; `keep` stores one byte and drops what does not fit.
template <class Keep>
void ReadLineBytes(TextFile& file, Keep keep) {
  if (!file.IsOpen) {
    return;
  }
  while (ByteWaiting(file)) {
    unsigned char c = file.Buffer[file.Position++];
    if (c == LineFeed) {
      return;
    }
    if (c == CarriageReturn) {
      if (ByteWaiting(file) && file.Buffer[file.Position] == LineFeed) {
        ++file.Position;
      }
      return;
    }
    keep(c);
  }
}

}  // namespace

void ReadTextLine(TextFile& file, ShortText<255>& line) {
  line.Clear();
  // Beyond 255 characters the rest of the line is read and dropped.
  ReadLineBytes(file, [&line](unsigned char c) { line.Append(c); });
}

void ReadTextBytes(TextFile& file, std::string& line, size_t limit) {
  line.clear();
  ReadLineBytes(file, [&line, limit](unsigned char c) {
    if (line.size() < limit) {
      line += static_cast<char>(c);
    }
  });
}

bool TextFileEnd(TextFile& file) {
  if (!file.IsOpen) {
    return true;
  }
  return !ByteWaiting(file);
}

void CloseTextFile(TextFile& file) {
  if (!file.IsOpen) {
    return;
  }
  dos::CloseHandle(file.Handle);
  file.IsOpen = false;
}

}  // namespace kandrel
