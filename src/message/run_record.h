// The run record KANDREL.LOG: one line for every run that wrote messages, so that a later run
// can write any of its parts again byte for byte. It stands beside KANDREL.INI, or, where that
// folder cannot be written, in the host's state folder (pc StateFolder). Plain text in code
// page 437, one field per tab, the version first; the last 200 runs are kept. A damaged line,
// or one of another version, is passed over; nothing in here ever fails a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"

namespace kandrel {

/// The first field of every line this version writes.
inline constexpr std::string_view RunRecordVersion = "KND1";
constexpr int RunRecordsKept = 200;

/// What a run wrote, and everything its parts' bytes follow from.
struct RunRecord {
  std::string Time;  // "2026-12-31 04:12:07", local time after the commit
  std::string Path;  // the chosen file's full DOS path
  int64_t Size = 0;
  uint64_t WriteTime = 0;  // as the long-name search gives it
  uint64_t Checksum = 0;   // ContentChecksum of the bytes encoded
  uint8_t Kind = 0;        // EncUue or EncBase64
  int32_t SplitSize = 0;   // as the dialog confirmed it
  std::string Recipient;
  std::string Subject;  // without the part number
  std::string ToLine;
  std::string UuLine;  // as part 1 of a UUencode run holds it; empty when none
  std::string FileName;
  std::string Preamble;  // the lines that open the data, without their last line end
  std::string MimeId;    // Base64 only
  std::string Boundary;  // Base64 only
  uint16_t Parts = 0;
  uint32_t FirstNumber = 0;  // KND<first>.MSG to KND<last>.MSG were written
  uint32_t LastNumber = 0;
  bool operator==(const RunRecord&) const = default;
};

enum RecordLineKind : uint8_t { RecordGood, RecordDamaged, RecordOtherVersion };

/// The line of a record, without its line end.
std::string FormatRecordLine(const RunRecord& record);
/// Reads one line (its line end taken off or not); `record` is filled for a good line only.
RecordLineKind ParseRecordLine(std::string_view line, RunRecord& record);

/// The write time of the file at `path` as RunRecord keeps it; 0 when it cannot be asked.
uint64_t WriteTimeOf(const ShortText<255>& path);

/// KANDREL.LOG beside the program, and in the state folder (empty when there is none).
ShortText<255> ProgramRecordPath();
ShortText<255> StateRecordPath();

/// The good lines of both places, in the order written (those beside the program first).
std::vector<RunRecord> ReadRunRecords();

/// The latest record (by time, then by place in the file) of the file at `path` whose size,
/// write time and checksum are those given; SamePath says whether any record names that
/// path at all (none found then: the file changed since).
struct RecordMatch {
  bool Found = false;
  bool SamePath = false;
  RunRecord Record;
};
RecordMatch LatestRecordOf(const std::vector<RunRecord>& records, std::string_view path,
                           int64_t size, uint64_t writeTime, uint64_t checksum);

/// How the last AppendRunRecord went.
struct RecordOutcome {
  bool Tried = false;
  bool Written = false;
  bool FellBack = false;  // written in the state folder, the program's being refused
  ShortText<255> Path;    // where it was written, or where it failed last
  uint16_t Error = 0;     // the DOS error of the failure (or of the program's folder)
};
extern RecordOutcome RunRecordOutcome;

/// Appends the line of `record` (the time is set here) and drops all but the last 200 runs.
/// Beside the program first, else in the state folder (made when missing); never fails the
/// run: RunRecordOutcome says what happened.
void AppendRunRecord(RunRecord record);

/// Start value: no record written.
void ResetRunRecordState();

}  // namespace kandrel
