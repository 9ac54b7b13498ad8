// The output file of the encoder: text lines, each ended by CR LF, gathered in a 2048-byte
// buffer so that the disk is written in blocks of 2048 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"
#include "files/data_file.h"

namespace kandrel {

constexpr uint16_t MessageBufferSize = 2048;

struct MessageFile {
  DataFile File;
  uint8_t Buffer[MessageBufferSize] = {};
  uint16_t Fill = 0;
  uint16_t Free = MessageBufferSize;
  /// Set when a write-out or the close of this file failed since it was opened, so that a
  /// run that lost data cannot end as a success.
  bool WriteFailed = false;
  /// The outcome (LastIoResult) of the first failed write-out or close; 0 while none failed.
  uint16_t FailedIoResult = 0;
  /// Bytes written out since the file was opened (the encoder fills the buffer in place,
  /// so they are counted at each write-out).
  int64_t Written = 0;
};

void OpenMessageFile(MessageFile& file, ShortText<255> path, OpenMode mode);
void WriteMessageLine(MessageFile& file, ShortText<255> text);
/// Appends bytes as they are, whatever their count, with no line end of their own: for the
/// lines that may pass 255 characters and for the encoder's ready lines.
void WriteMessageBytes(MessageFile& file, std::string_view bytes);
void CloseMessageFile(MessageFile& file);

}  // namespace kandrel
