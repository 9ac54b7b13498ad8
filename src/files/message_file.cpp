#include "files/message_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

namespace {

constexpr uint8_t SeekFromEnd = 2;

void NoteWriteOutcome(MessageFile& file) {
  if (LastIoResult != 0 && !file.WriteFailed) {
    file.WriteFailed = true;
    file.FailedIoResult = LastIoResult;
  }
}

void WriteOut(MessageFile& file) {
  file.Written += file.Fill;
  WriteFile(file.File, file.Buffer, file.Fill);
  NoteWriteOutcome(file);
  file.Fill = 0;
  file.Free = MessageBufferSize;
}

// Append mode: the first write-out comes once the buffer has taken the file's size modulo
// 2048 bytes, which keeps the file's content right, though not its blocks aligned.
void MoveToEnd(MessageFile& file) {
  dos::SeekReply reply = dos::SeekHandle(file.File.Handle, SeekFromEnd, 0);
  SetPendingIoError(reply.Error);
  StoreIoResult();
  if (LastIoResult != 0) {
    // Writing on at an unknown position would overwrite the file; the open fails instead.
    uint16_t seekError = LastIoResult;
    CloseFile(file.File);
    LastIoResult = seekError;
    return;
  }
  file.Free = static_cast<uint16_t>(reply.Position % MessageBufferSize);
}

}  // namespace

void OpenMessageFile(MessageFile& file, ShortText<255> path, OpenMode mode) {
  file.Fill = 0;
  file.Free = MessageBufferSize;
  file.WriteFailed = false;
  file.FailedIoResult = 0;
  file.Written = 0;
  OpenFile(file.File, path, mode);
  if (mode != OpenUpdate) {
    return;
  }
  if (LastIoResult != 0) {
    OpenFile(file.File, path, OpenCreate);
    return;
  }
  MoveToEnd(file);
}

void WriteMessageLine(MessageFile& file, ShortText<255> text) {
  ShortText<255> line = text;
  line.Append("\r\n");
  WriteMessageBytes(file, line.View());
}

void WriteMessageBytes(MessageFile& file, std::string_view bytes) {
  size_t copied = 0;
  while (copied < bytes.size()) {
    size_t chunk = std::min<size_t>(bytes.size() - copied, file.Free);
    std::memcpy(file.Buffer + file.Fill, bytes.data() + copied, chunk);
    file.Fill = static_cast<uint16_t>(file.Fill + chunk);
    file.Free = static_cast<uint16_t>(file.Free - chunk);
    copied += chunk;
    if (file.Free == 0) {
      WriteOut(file);
    }
  }
}

void CloseMessageFile(MessageFile& file) {
  if (file.Fill > 0) {
    WriteOut(file);
  }
  CloseFile(file.File);
  NoteWriteOutcome(file);
}

}  // namespace kandrel
