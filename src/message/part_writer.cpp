#include "message/part_writer.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "files/file_moves.h"
#include "files/message_file.h"
#include "files/path_helpers.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "message/line_encoder.h"
#include "message/part_series.h"
#include "message/run_record.h"
#include "message/source_header.h"
#include "screen/notice_box.h"
#include "screen/window_stack.h"

namespace kandrel {

WrittenSeries SeriesWritten;

namespace {

constexpr std::string_view NoticeText = "Datei wird kodiert";
constexpr std::string_view LineEnd = "\r\n";
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();

void Put(MessageFile& file, std::string_view bytes) {
  WriteMessageBytes(file, bytes);
}

/// The first failure of the run sets RunState and notes what it concerns.
void StopWith(uint8_t code, std::string_view subject, uint8_t cause, int64_t number = 0) {
  if (RunState == 0) {
    RunState = code;
    NoteFailure(code, subject, cause, number);
  }
}

/// False when the import folder's path leaves no room for the name of part n: a name cut
/// to 255 characters would lose ".MSG" (the host imports no such file) or its last digits
/// (part 10 over part 1), and the run would still end as a success.
bool PartFileNameFits(uint16_t partNumber) {
  const bool addsBackslash = AutoexecDir.Empty() || AutoexecDir.Last() != '\\';
  const int length = AutoexecDir.Size() + (addsBackslash ? 1 : 0) +
                     static_cast<int>(std::string_view("KND.MSG").size()) +
                     NumberToText(partNumber, 1).Size();
  return length <= 255;
}

// The header lines are written whole, not cut at 255 characters: a long subject must not
// lose the part number behind it, nor a long line its line end. Their layout is the plan's.
void WriteHeaderLines(const EncodeJob& job, MessageFile& file) {
  LayHeaderLines(PartTextsOf(job), job.PartNumber, job.PartCount,
                 [&file](std::string_view piece) { Put(file, piece); });
}

int64_t BytesNotEncoded() {
  return static_cast<int64_t>(SourceFileSize) + (InputFill - InputPos);
}

bool DataUsedUp() {
  return SourceFileSize == 0 && InputPos == InputFill;
}

/// The budget of the part's body lines: whole lines in a part before the announced last,
/// all the rest of the data and the trailer in the last (the plan keeps it within the part
/// budget + 200 bytes). Wide: a part of a file near 2 GiB may pass 32 bits.
int64_t SizePart(const EncodeJob& job, int64_t partBudget) {
  const int32_t lineLen = LineTables.LineLen[EncodingKind];
  const int32_t inBytes = LineTables.InBytes[EncodingKind];
  if (job.PartNumber != job.PartCount) {
    return (partBudget / lineLen) * lineLen;
  }
  int64_t left = BytesNotEncoded();
  int64_t lines = left / inBytes + (left % inBytes != 0 ? 1 : 0);
  return lines * lineLen + job.Trailer.Size() + 2;
}

/// The chosen file must still be the file whose bytes were read, as they were: the same
/// file under its path, not changed since the start (its change time tells a change of the
/// same size), of the size listed, and with nothing behind the bytes read (a file whose
/// listed size says less than it holds, as some host files do).
bool InputUnchanged(EncodeJob& job, const FileIdentity& atStart) {
  if (FileSizeOf(job.InputFile) != SourceFileRealSize) {
    return false;
  }
  uint8_t beyond = 0;
  if (ReadFile(job.InputFile, &beyond, 1) != 0 || LastIoResult != 0) {
    return false;
  }
  return IdentityOfFile(job.InputFile) == atStart &&
         IdentityOfPath(SourceDir, true).SameFileAs(atStart);
}

}  // namespace

bool WritePart(EncodeJob& job, PartSeries& series, const FileIdentity& atStart, uint16_t fileNumber,
               int64_t& bytesWritten) {
  MessageFile& file = job.PartFile;
  if (!CreatePartFile(series, file, fileNumber)) {
    StopWith(RunCannotCreateMessage, TemporaryPartName(series, fileNumber).View(), CauseDosError,
             LastIoResult);
    return false;
  }
  int64_t partBudget = MaxSize;
  WriteHeaderLines(job, file);
  if (job.PartNumber == 1) {
    Put(file, job.Preamble.View());
    Put(file, LineEnd);
    partBudget -= job.Preamble.Size() + 2;
  }
  partBudget = SizePart(job, partBudget);
  if (job.PartNumber == job.PartCount && BytesNotEncoded() == 0) {
    // Only an empty chosen file gets here: no body line, but the trailer, so that a decoder
    // makes an empty file of it.
    WriteMessageLine(file, job.Trailer);
  }
  const int32_t inBytes = LineTables.InBytes[EncodingKind];
  while (partBudget >= inBytes && RunState == 0 && !file.WriteFailed && !DataUsedUp()) {
    // The encoder counts in 32 bits; it is handed what they hold, and its use taken off.
    int32_t slice = static_cast<int32_t>(std::min<int64_t>(partBudget, Int32Max));
    const int32_t handed = slice;
    EncodeLine(job, slice);
    partBudget = slice == 0 ? 0 : partBudget - (handed - slice);
  }
  if (RunState == 0 && DataUsedUp() && !InputUnchanged(job, atStart)) {
    // The series would not be the file as it is, or as it was when the run began.
    StopWith(RunCannotReadFile, SourceDir.View(), CauseChangedWhileRead);
  }
  CloseMessageFile(file);
  if (file.WriteFailed) {
    StopWith(RunCannotCreateMessage, TemporaryPartName(series, fileNumber).View(), CauseDosError,
             file.FailedIoResult);
  }
  bytesWritten += file.Written;
  NotePartSize(series, fileNumber, file.Written);
  return RunState == 0;
}

namespace {

/// What the run wrote, with all its parts' bytes follow from, for a later resend.
void RecordRun(const EncodeJob& job) {
  RunRecord record;
  record.Path = SourceDir.ToString();
  record.Size = job.TotalSize;
  record.WriteTime = job.InputWriteTime;
  record.Checksum = job.Checksum.Value();
  record.Kind = EncodingKind;
  record.SplitSize = job.SplitSize;
  record.Recipient = Recipient.ToString();
  record.Subject = Subject.ToString();
  record.ToLine = ToLine.ToString();
  record.UuLine = UuLine.ToString();
  record.FileName = SourceFileName.ToString();
  record.Preamble = std::string(job.Preamble.View());
  if (EncodingKind == EncBase64) {
    record.MimeId = job.MimeId.ToString();
    record.Boundary = std::string(MimeBoundary);
  }
  record.Parts = job.PartCount;
  record.FirstNumber = 1;
  record.LastNumber = job.PartCount;
  AppendRunRecord(record);
}

/// The chosen file as the run finds it must be the file the picker listed: a size the
/// format cannot number is refused, a size that changed since would be sent short or cut.
bool InputMatchesListing(EncodeJob& job) {
  if (SourceFileRealSize > LargestFileSize) {
    StopWith(RunFileTooLarge, SourceDir.View(), CauseFileTooBig, SourceFileRealSize);
    return false;
  }
  int64_t size = FileSizeOf(job.InputFile);
  if (size != SourceFileRealSize || size != SourceFileSize) {
    StopWith(RunCannotReadFile, SourceDir.View(), CauseChangedWhileRead);
    return false;
  }
  return true;
}

}  // namespace

void WriteMessageParts(EncodeJob& job) {
  InputPos = 0;
  InputFill = 0;
  // The last part has the longest name; refused here, the run writes no file at all.
  if (!PartFileNameFits(job.PartCount)) {
    StopWith(RunCannotCreateMessage, AutoexecDir.View(), CauseNameTooLong);
    return;
  }
  const FileIdentity atStart = IdentityOfFile(job.InputFile);
  PartSeries series;
  const std::vector<FileIdentity> chosenFiles{atStart};
  if (!BeginPartSeries(series, chosenFiles, 1, job.PartCount)) {
    return;
  }
  int64_t bytesWritten = 0;
  // The plan's count is the count of parts the data fills, an empty file's trailer included.
  do {
    ++job.PartNumber;
    if (!WritePart(job, series, atStart, job.PartNumber, bytesWritten)) {
      AbandonPartSeries(series);
      return;
    }
  } while (job.PartNumber < job.PartCount);
  if (!CommitPartSeries(series, job.PartNumber, chosenFiles)) {
    return;
  }
  SeriesWritten.Parts = job.PartNumber;
  SeriesWritten.Bytes = bytesWritten;
  RecordRun(job);
}

void ResetPartWriterState() {
  SeriesWritten = WrittenSeries{};
}

void EncodeFile() {
  if (RunState != 0 || (EncodingKind != EncUue && EncodingKind != EncBase64)) {
    return;
  }
  ShowNotice(ShortText<80>(NoticeText));
  EncodeJob job;
  job.InputWriteTime = WriteTimeOf(SourceDir);
  OpenFile(job.InputFile, SourceDir, OpenRead);
  if (LastIoResult != 0) {
    StopWith(RunCannotReadFile, SourceDir.View(), CauseDosError, LastIoResult);
  } else {
    if (InputMatchesListing(job)) {
      PlanEncodeJob(job);
      if (RunState == 0) {
        WriteMessageParts(job);
      }
    }
    CloseFile(job.InputFile);
  }
  PopWindow();
}

}  // namespace kandrel
