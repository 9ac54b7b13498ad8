#include "message/part_writer.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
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
#include "message/import_folder.h"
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

/// The KND number of the job's part being written: its series numbers on from FirstNumber.
uint16_t KndNumber(const EncodeJob& job) {
  return static_cast<uint16_t>(job.FirstNumber - 1 + job.PartNumber);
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
  while (partBudget >= inBytes && RunState == 0 && !file.WriteFailed && !DataUsedUp() &&
         !RunStopped) {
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
RunRecord RecordOf(const EncodeJob& job) {
  RunRecord record;
  record.Path = SourceDir.ToString();
  record.Size = job.TotalSize;
  record.WriteTime = job.InputWriteTime;
  record.Checksum = job.Checksum.Value();
  record.Kind = EncodingKind;
  record.SplitSize = job.SplitSize;
  record.Recipient = Recipient.ToString();
  record.Subject = job.Subject;
  record.ToLine = ToLine.ToString();
  record.UuLine = UuLine.ToString();
  record.FileName = SourceFileName.ToString();
  record.Preamble = std::string(job.Preamble.View());
  if (EncodingKind == EncBase64) {
    record.MimeId = job.MimeId.ToString();
    record.Boundary = std::string(MimeBoundary);
  }
  record.Parts = job.PartCount;
  record.FirstNumber = job.FirstNumber;
  record.LastNumber = job.FirstNumber - 1 + job.PartCount;
  return record;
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

/// An appending run numbered on from the end of the waiting series as it stood before the
/// lock was taken; under the lock it must still end there, or the new series would stand
/// behind a gap (the host imported the old one meanwhile) or over its tail. False, with
/// RunState 5 and the series abandoned, when it does not.
bool WaitingSeriesUnchanged(PartSeries& series, uint32_t first) {
  if (first <= 1 || WaitingSeriesEnd() == first - 1) {
    return true;
  }
  StopWith(RunCannotCreateMessage, series.Folder.View(), CauseWaitingSeriesChanged);
  AbandonPartSeries(series);
  return false;
}

/// Writes the parts of one planned series into the run's series; false when the run has to
/// stop (the caller abandons the series).
bool WriteSeries(EncodeJob& job, PartSeries& series, const FileIdentity& atStart,
                 int64_t& bytesWritten) {
  InputPos = 0;
  InputFill = 0;
  // The plan's count is the count of parts the data fills, an empty file's trailer included.
  do {
    ++job.PartNumber;
    ShowPartProgress(job.PartNumber, job.PartCount);
    if (!WritePart(job, series, atStart, KndNumber(job), bytesWritten) || RunStopped) {
      return false;
    }
  } while (job.PartNumber < job.PartCount);
  return true;
}

/// One of the run's files as checked and planned before any part is written.
struct FileOfRun {
  ChosenEntry Entry;
  FileIdentity Identity;
  uint16_t Parts = 0;
};

/// Opens the chosen file (SelectChosenFile) into the job, checks it against its listing and
/// plans its series at splitSize; false, with RunState set, when it cannot be sent. The
/// settings the plan changes (MaxSize, UuLine) are given back their values for each file.
bool OpenAndPlan(EncodeJob& job, int32_t splitSize, const ShortText<255>& uuLine) {
  MaxSize = splitSize;
  UuLine = uuLine;
  job.InputWriteTime = WriteTimeOf(SourceDir);
  OpenFile(job.InputFile, SourceDir, OpenRead);
  if (LastIoResult != 0) {
    StopWith(RunCannotReadFile, SourceDir.View(), CauseDosError, LastIoResult);
    return false;
  }
  if (!InputMatchesListing(job)) {
    return false;
  }
  PlanEncodeJob(job);
  return RunState == 0;
}

/// Several files in one step: each is checked and planned first, so that an unreadable file
/// or a run past 65535 messages stops before anything is written; then every series is
/// written as temporary files, one after the other, numbered on, and all are put in place
/// together.
void WriteSeveralFiles(const std::vector<ChosenEntry>& entries) {
  const int32_t splitSize = MaxSize;
  const ShortText<255> uuLine = UuLine;
  std::vector<FileOfRun> files;
  uint32_t total = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    SelectChosenFile(entries[k]);
    EncodeJob job;
    job.Series = static_cast<uint16_t>(k);
    const bool planned = OpenAndPlan(job, splitSize, uuLine);
    FileOfRun file{entries[k], planned ? IdentityOfFile(job.InputFile) : FileIdentity{},
                   job.PartCount};
    CloseFile(job.InputFile);
    if (!planned) {
      return;
    }
    files.push_back(file);
    total += file.Parts;
  }
  const uint32_t first = FirstNewNumber();
  if (first - 1 + total > MostParts) {
    StopWith(RunFileTooBig, SourceDir.View(), CauseTooManyParts, first - 1 + total);
    return;
  }
  const uint16_t last = static_cast<uint16_t>(first - 1 + total);
  if (!PartFileNameFits(last)) {
    StopWith(RunCannotCreateMessage, AutoexecDir.View(), CauseNameTooLong);
    return;
  }
  std::vector<FileIdentity> identities;
  for (const FileOfRun& file : files) {
    identities.push_back(file.Identity);
  }
  PartSeries series;
  if (!BeginPartSeries(series, identities, static_cast<uint16_t>(first),
                       static_cast<uint16_t>(total)) ||
      !WaitingSeriesUnchanged(series, first)) {
    return;
  }
  int64_t bytesWritten = 0;
  std::vector<WrittenFile> written;
  std::vector<RunRecord> records;
  auto next = static_cast<uint16_t>(first);
  for (size_t k = 0; k < files.size(); ++k) {
    SelectChosenFile(files[k].Entry);
    EncodeJob job;
    job.Series = static_cast<uint16_t>(k);
    job.FirstNumber = next;
    bool planned = OpenAndPlan(job, splitSize, uuLine);
    if (planned && (!(IdentityOfFile(job.InputFile) == files[k].Identity) ||
                    job.PartCount != files[k].Parts)) {
      // Not the file that was checked, or no longer as it was then.
      StopWith(RunCannotReadFile, SourceDir.View(), CauseChangedWhileRead);
      planned = false;
    }
    const bool whole = planned && WriteSeries(job, series, files[k].Identity, bytesWritten);
    CloseFile(job.InputFile);
    if (!whole) {
      AbandonPartSeries(series);
      return;
    }
    written.push_back({SourceFileName, next, job.PartCount});
    records.push_back(RecordOf(job));
    next = static_cast<uint16_t>(next + job.PartCount);
  }
  if (!CommitPartSeries(series, static_cast<uint16_t>(total), identities)) {
    return;
  }
  SeriesWritten.Parts = static_cast<uint16_t>(total);
  SeriesWritten.Bytes = bytesWritten;
  SeriesWritten.First = static_cast<uint16_t>(first);
  SeriesWritten.Files = std::move(written);
  for (const RunRecord& record : records) {
    AppendRunRecord(record);
  }
}

}  // namespace

void WriteMessageParts(EncodeJob& job) {
  // Numbered on after a waiting series, the run must still end by KND65535.MSG.
  const uint32_t last = job.FirstNumber - 1u + job.PartCount;
  if (last > MostParts) {
    StopWith(RunFileTooBig, SourceDir.View(), CauseTooManyParts, last);
    return;
  }
  // The last part has the longest name; refused here, the run writes no file at all.
  if (!PartFileNameFits(static_cast<uint16_t>(job.FirstNumber - 1 + job.PartCount))) {
    StopWith(RunCannotCreateMessage, AutoexecDir.View(), CauseNameTooLong);
    return;
  }
  const FileIdentity atStart = IdentityOfFile(job.InputFile);
  PartSeries series;
  const std::vector<FileIdentity> chosenFiles{atStart};
  if (!BeginPartSeries(series, chosenFiles, job.FirstNumber, job.PartCount) ||
      !WaitingSeriesUnchanged(series, job.FirstNumber)) {
    return;
  }
  int64_t bytesWritten = 0;
  if (!WriteSeries(job, series, atStart, bytesWritten)) {
    AbandonPartSeries(series);
    return;
  }
  if (!CommitPartSeries(series, job.PartNumber, chosenFiles)) {
    return;
  }
  SeriesWritten.Parts = job.PartNumber;
  SeriesWritten.Bytes = bytesWritten;
  SeriesWritten.First = job.FirstNumber;
  SeriesWritten.Files = {{SourceFileName, job.FirstNumber, job.PartNumber}};
  AppendRunRecord(RecordOf(job));
}

void ResetPartWriterState() {
  SeriesWritten = WrittenSeries{};
}

void EncodeFile() {
  if (RunState != 0 || (EncodingKind != EncUue && EncodingKind != EncBase64)) {
    return;
  }
  ShowNotice(ShortText<80>(NoticeText));
  if (SeveralFilesChosen()) {
    WriteSeveralFiles(FilesOfRun());
    PopWindow();
    return;
  }
  const uint32_t first = FirstNewNumber();
  if (first > MostParts) {
    // A waiting series up to KND65535.MSG leaves no number to go on with.
    StopWith(RunFileTooBig, SourceDir.View(), CauseTooManyParts, first);
    PopWindow();
    return;
  }
  EncodeJob job;
  job.InputWriteTime = WriteTimeOf(SourceDir);
  job.FirstNumber = static_cast<uint16_t>(first);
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
