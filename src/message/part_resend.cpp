/*
 * Finds a recorded run for the chosen file and writes selected parts of it again. LookUpResend
 * compares the file with the records, ParsePartList turns the typed list into part numbers, and
 * ResendParts writes the parts held in ResendChoice, which must be filled in first. No part
 * offsets are read from the record: the plan is computed again from its size, split size and
 * texts, and a plan with another part count is refused. Errors go into the global RunState, and a
 * run already stopped is left alone.
 */
#include "message/part_resend.h"

#include <algorithm>
#include <charconv>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "message/chosen_file.h"
#include "message/content_checksum.h"
#include "message/encode_job.h"
#include "message/encoding_kind.h"
#include "message/import_folder.h"
#include "message/line_encoder.h"
#include "message/part_series.h"
#include "message/part_writer.h"
#include "message/source_header.h"
#include "screen/notice_box.h"
#include "screen/window_stack.h"

namespace kandrel {

ResendPlan ResendChoice;
ResentSeries SeriesResent;

namespace {

constexpr std::string_view NoticeText = "Datei wird kodiert";
constexpr std::string_view AllParts = "alle";

// The first failure wins: once RunState is set, later calls change neither the code nor the noted
// cause, so a follow-up error cannot hide what really stopped the run.
void StopWith(uint8_t code, std::string_view subject, uint8_t cause, int64_t number = 0) {
  if (RunState == 0) {
    RunState = code;
    NoteFailure(code, subject, cause, number);
  }
}

// Strips spaces only, not tabs. The result is a view into the caller's text, and text of nothing
// but spaces becomes empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

/// A part number of the list; false with the fault.
bool PartNumberOf(std::string_view text, uint16_t count, uint32_t& number, std::string& fault) {
  text = Trimmed(text);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that is no digit, so the end is compared too: "3x" and
  // "1 2" are refused instead of being read as 3 and 1. A number too large for 32 bits comes back
  // as an error and is refused as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    fault = "Unverst\x84ndlich: \"" + std::string(text) + "\"";
    return false;
  }
  if (number < 1 || number > count) {
    fault = "Teil " + std::string(text) + " gibt es nicht (1 bis " + std::to_string(count) + ")";
    return false;
  }
  return true;
}

// The texts are views into the record, so the record must outlive the returned value; a temporary
// record would leave them dangling.
PartTexts TextsOfRecord(const RunRecord& record) {
  PartTexts texts;
  texts.Kind = record.Kind;
  texts.Recipient = record.Recipient;
  texts.Subject = record.Subject;
  texts.ToLine = record.ToLine;
  texts.UuLine = record.UuLine;
  texts.FileName = record.FileName;
  texts.MimeId = record.MimeId;
  texts.PreambleLength = static_cast<int>(record.Preamble.size());
  texts.TrailerLength = TrailerOf(record.Kind).Size();
  return texts;
}

/// The file as the resend reads it must be the file whose checksum the dialog took.
bool StillTheCheckedFile(DataFile& input, const RunRecord& record) {
  return FileSizeOf(input) == record.Size && IdentityOfFile(input) == ResendChoice.Identity &&
         IdentityOfPath(SourceDir, true).SameFileAs(ResendChoice.Identity);
}

// Checks file and plan first, then fills the job, opens a series, writes each part and commits. A
// failure before the commit abandons the series, so no part gets its final name.
void WriteResentParts(EncodeJob& job) {
  const RunRecord& record = ResendChoice.Record;
  const std::vector<uint16_t>& parts = ResendChoice.Parts;
  const PartPlan plan = PlanOfRecord(record);
  if (!StillTheCheckedFile(job.InputFile, record) || plan.Verdict != PlanFits ||
      plan.PartCount != record.Parts || parts.empty()) {
    StopWith(RunCannotReadFile, SourceDir.View(), CauseChangedWhileRead);
    return;
  }
  job.Preamble.Append(record.Preamble);
  job.Trailer = TrailerOf(record.Kind);
  job.MimeId = ShortText<40>(record.MimeId);
  job.Subject = record.Subject;
  job.PartCount = record.Parts;
  // The cast cannot overflow, because a plan that fits has a size of at most LargestFileSize.
  job.TotalSize = static_cast<int32_t>(record.Size);
  MaxSize = static_cast<int32_t>(plan.PartBudget);
  SourceFileRealSize = record.Size;
  const FileIdentity atStart = IdentityOfFile(job.InputFile);
  PartSeries series;
  const uint16_t count = static_cast<uint16_t>(parts.size());
  const std::vector<FileIdentity> chosenFiles{atStart};
  const uint32_t first = FirstNewNumber();
  // Checked before the numbers are cut to 16 bits: 7 parts from 65530 on would end at 65536 and
  // are refused. The list is not empty here, so the subtraction cannot wrap.
  if (first + count - 1 > MostParts) {
    StopWith(RunFileTooBig, SourceDir.View(), CauseTooManyParts, first + count - 1);
    return;
  }
  if (!BeginPartSeries(series, chosenFiles, static_cast<uint16_t>(first), count)) {
    return;
  }
  int64_t bytesWritten = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const int64_t from = FirstInputByteOfPart(plan, record.Kind, parts[i]);
    SeekFile(job.InputFile, from);
    if (LastIoResult != 0) {
      StopWith(RunCannotReadFile, SourceDir.View(), CauseDosError, LastIoResult);
      AbandonPartSeries(series);
      return;
    }
    // After the seek, input buffered for the previous part no longer matches the file position, so
    // the buffer state starts at zero for each part.
    InputPos = 0;
    InputFill = 0;
    // Counts from this part's first byte to the end of the file, while SourceFileRealSize keeps
    // the whole size: 10000 bytes with a part starting at 4500 leaves 5500.
    SourceFileSize = static_cast<int32_t>(record.Size - from);
    job.PartNumber = parts[i];
    // Two numberings meet here: the job carries the part's number in the recorded run, the call
    // the file's number. Parts 3 and 5 with first = 1 become KND1.MSG and KND2.MSG but still call
    // themselves 3 and 5.
    if (!WritePart(job, series, atStart, static_cast<uint16_t>(first + i), bytesWritten)) {
      AbandonPartSeries(series);
      return;
    }
  }
  // Only a last part meets the file's end and its check; the others are checked here.
  if (!StillTheCheckedFile(job.InputFile, record)) {
    StopWith(RunCannotReadFile, SourceDir.View(), CauseChangedWhileRead);
    AbandonPartSeries(series);
    return;
  }
  // A failed commit has already abandoned the series and unlocked the folder, so nothing is left
  // to undo here.
  if (!CommitPartSeries(series, count, chosenFiles)) {
    return;
  }
  SeriesResent = {count, record.Parts, bytesWritten, static_cast<uint16_t>(first)};
  // The run's line again, with the KND numbers this run wrote: the parts' bytes follow from
  // it as from the first, so a later F3 finds the same run.
  RunRecord resent = record;
  resent.FirstNumber = first;
  resent.LastNumber = first + count - 1;
  AppendRunRecord(resent);
}

}  // namespace

bool ParsePartList(std::string_view text, uint16_t count, std::vector<uint16_t>& parts,
                   std::string& fault) {
  parts.clear();
  fault.clear();
  std::string_view list = Trimmed(text);
  if (list == AllParts) {
    // The counter is wider than 16 bits so that the loop ends when count is 65535.
    for (uint32_t n = 1; n <= count; ++n) {
      parts.push_back(static_cast<uint16_t>(n));
    }
    return count > 0;
  }
  if (list.empty()) {
    fault = "Keine Teile angegeben";
    return false;
  }
  // Marking numbers before collecting them sorts the list and drops duplicates: "5,3,3-4" gives 3,
  // 4, 5. Index 0 stays unused.
  std::vector<bool> chosen(count + 1u, false);
  size_t start = 0;
  // With <= a trailing comma still yields one last, empty item, so "3," is refused rather than
  // read as "3".
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view item = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    size_t dash = item.find('-');
    uint32_t first = 0;
    uint32_t last = 0;
    if (dash == std::string_view::npos) {
      if (!PartNumberOf(item, count, first, fault)) {
        return false;
      }
      last = first;
    } else {
      if (!PartNumberOf(item.substr(0, dash), count, first, fault) ||
          !PartNumberOf(item.substr(dash + 1), count, last, fault)) {
        return false;
      }
      if (last < first) {
        fault = "Bereich " + std::string(Trimmed(item)) + " ist verkehrt herum";
        return false;
      }
    }
    for (uint32_t n = first; n <= last; ++n) {
      chosen[n] = true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  for (uint32_t n = 1; n <= count; ++n) {
    if (chosen[n]) {
      parts.push_back(static_cast<uint16_t>(n));
    }
  }
  return true;
}

PartPlan PlanOfRecord(const RunRecord& record) {
  return PlanParts(record.Size, record.SplitSize, TextsOfRecord(record));
}

int64_t FirstInputByteOfPart(const PartPlan& plan, uint8_t encodingKind, uint16_t part) {
  if (part <= 1) {
    return 0;
  }
  // Part 1 has its own line count because the preamble takes room there. With 10 lines in part 1
  // and 12 in each further part, part 4 starts after 10 + 2 * 12 = 34 lines.
  const int64_t lines = plan.FirstPartLines + (part - 2) * plan.LinesPerPart;
  return lines * LineTables.InBytes[encodingKind];
}

ResendLookup LookUpResend() {
  ResendLookup lookup;
  const std::vector<RunRecord> records = ReadRunRecords();
  const std::string path = SourceDir.ToString();
  if (std::none_of(records.begin(), records.end(),
                   [&path](const RunRecord& record) { return record.Path == path; })) {
    return lookup;
  }
  // The path is recorded, so from here every early return reports a changed file, including one
  // that cannot be opened or read.
  lookup.Finding = ResendFileChanged;
  const FileIdentity before = IdentityOfPath(SourceDir, true);
  const uint64_t writeTime = WriteTimeOf(SourceDir);
  uint64_t checksum = 0;
  DataFile file;
  OpenFile(file, SourceDir, OpenRead);
  if (LastIoResult != 0) {
    LastIoResult = 0;
    return lookup;
  }
  const int64_t size = FileSizeOf(file);
  CloseFile(file);
  const bool read = ChecksumOfFile(SourceDir, checksum);
  const FileIdentity after = IdentityOfPath(SourceDir, true);
  LastIoResult = 0;
  // The identity is taken before and after the reading; if the two differ, size and checksum may
  // belong to different contents and are not used.
  if (!read || !before.Known || !(before == after)) {
    return lookup;
  }
  RecordMatch match = LatestRecordOf(records, path, size, writeTime, checksum);
  if (!match.Found) {
    return lookup;
  }
  const PartPlan plan = PlanOfRecord(match.Record);
  if (plan.Verdict != PlanFits || plan.PartCount != match.Record.Parts) {
    // A record that does not give its own count back cannot give its parts back either.
    lookup.Finding = ResendNoRun;
    return lookup;
  }
  lookup.Finding = ResendRunFound;
  lookup.Record = std::move(match.Record);
  // Kept so that the writing stage can check it still reads the file whose checksum matched.
  lookup.Identity = after;
  return lookup;
}

void TakeRecordedValues(const RunRecord& record) {
  Recipient = ShortText<255>(record.Recipient);
  Subject = ShortText<255>(record.Subject);
  ToLine = ShortText<255>(record.ToLine);
  UuLine = ShortText<255>(record.UuLine);
  SourceFileName = ShortText<255>(record.FileName);
  EncodingKind = record.Kind;
}

// WriteResentParts returns from many places, so closing the file and removing the notice happen
// here, on every path.
void ResendParts() {
  if (RunState != 0 || !ResendChoice.Active) {
    return;
  }
  ShowNotice(ShortText<80>(NoticeText));
  TakeRecordedValues(ResendChoice.Record);
  EncodeJob job;
  OpenFile(job.InputFile, SourceDir, OpenRead);
  if (LastIoResult != 0) {
    StopWith(RunCannotReadFile, SourceDir.View(), CauseDosError, LastIoResult);
  } else {
    WriteResentParts(job);
    CloseFile(job.InputFile);
  }
  PopWindow();
}

void ResetResendState() {
  ResendChoice = ResendPlan{};
  SeriesResent = ResentSeries{};
}

}  // namespace kandrel
