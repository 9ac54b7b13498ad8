/*
 * Keeps a text log of finished runs, one line of tab-separated fields per run, and finds the
 * latest run that matches a given file. AppendRunRecord stamps the time, formats the line and
 * rewrites the whole log beside the program, or the one in the state folder when that fails.
 * ReadRunRecords gathers the readable lines of both logs, and LatestRecordOf picks among them by
 * path, size, write time and checksum. FormatRecordLine and ParseRecordLine must agree on field
 * order and escaping. File errors travel through the shared LastIoResult, so it is copied before a
 * further file call can change it.
 */
#include "message/run_record.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "files/data_file.h"
#include "files/directory_search.h"
#include "files/file_moves.h"
#include "files/path_helpers.h"
#include "message/encoding_kind.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace kandrel {

// Replaced as a whole at the end of AppendRunRecord; it stays as it was when there is no path to
// write a record to.
RecordOutcome RunRecordOutcome;

namespace {

namespace dos = platform::dos;

constexpr std::string_view RecordName = "KANDREL.LOG";
constexpr std::string_view TemporaryName = "KANDREL.LO$";
// Shared by FormatRecordLine and ParseRecordLine. A line of the current version with any other
// count is damaged, and LinesKept drops it, so a change of the fields needs a new RunRecordVersion
// to keep the older lines.
constexpr size_t FieldCount = 19;
// ReadFile and WriteFile take a 16-bit count, so a chunk may not pass 65535 bytes.
constexpr uint16_t IoChunk = 32768;
// A record file this long is not one of ours: it is passed over, not read into memory.
constexpr int64_t LongestRecordFile = 16 * 1024 * 1024;

/// Tabs, line ends and the backslash itself are written as \t, \r, \n and \\, so that any
/// text stays one field of one line.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Without the doubling, the path C:\temp would be read back with a tab in place of "\t".
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The reverse of Escaped. A backslash at the end of the text or before an unknown letter gives
// false, and `out` then holds only what was decoded up to there.
bool Unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) {
      return false;
    }
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      default:
        return false;
    }
  }
  return true;
}

// Takes digits only, and all of the text: a sign, a trailing character as in "12x", or a number
// too large for the type of `value` gives false. `value` may have changed even then, so callers
// must go by the result.
template <typename Number>
bool ParsedNumber(std::string_view text, Number& value, int base = 10) {
  if (text.empty() || text[0] == '+' || text[0] == '-') {
    return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// Empty fields count, so n tabs give n + 1 fields ("a", tab, tab, "b" gives three) and even an
// empty line gives one. The views point into `line` and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

/// The lines of a record file; false when there is none or it cannot be read.
bool ReadRecordFile(const ShortText<255>& path, std::vector<std::string>& lines) {
  lines.clear();
  DataFile file;
  OpenFile(file, path, OpenRead);
  if (LastIoResult != 0) {
    return false;
  }
  const int64_t size = FileSizeOf(file);
  if (size < 0 || size > LongestRecordFile) {
    CloseFile(file);
    return false;
  }
  std::string content;
  std::vector<char> chunk(IoChunk);
  for (;;) {
    uint16_t read = ReadFile(file, chunk.data(), IoChunk);
    if (LastIoResult != 0 || read == 0) {
      break;
    }
    content.append(chunk.data(), read);
  }
  // Noted before CloseFile, which may set LastIoResult anew. After a read error the lines that did
  // arrive are still handed out, with false as the result.
  const bool good = LastIoResult == 0;
  CloseFile(file);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    // A last line without a line end still counts; empty lines are dropped below.
    if (end == std::string::npos) {
      end = content.size();
    }
    std::string_view line = WithoutLineEnd(std::string_view(content).substr(start, end - start));
    if (!line.empty()) {
      lines.emplace_back(line);
    }
    start = end + 1;
  }
  return good;
}

/// Writes the lines as a new file beside `path` and puts it in its place; 0 or the DOS error.
uint16_t WriteRecordFile(const ShortText<255>& path, const std::vector<std::string>& lines) {
  // The temporary file stands in the same folder, so a rename is enough to place it. Until that
  // rename nothing touches `path`, and a failure before it leaves the old log as it was.
  const ShortText<255> temporary = DirPart(path) + ShortText<255>(TemporaryName);
  DataFile file;
  OpenFile(file, temporary, OpenCreate);
  if (LastIoResult != 0) {
    return LastIoResult;
  }
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  uint16_t error = 0;
  // 70000 bytes go out as 32768, 32768 and 4464; the first error ends the loop.
  for (size_t at = 0; at < content.size() && error == 0; at += IoChunk) {
    size_t count = std::min<size_t>(IoChunk, content.size() - at);
    WriteFile(file, content.data() + at, static_cast<uint16_t>(count));
    error = LastIoResult;
  }
  CloseFile(file);
  // An error on closing counts as a failed write too, but does not hide an earlier one.
  if (error == 0) {
    error = LastIoResult;
  }
  if (error == 0) {
    RenameFile(temporary, path);
    error = LastIoResult;
  }
  // `error` holds the cause by now, so whatever EraseFile does to LastIoResult cannot change the
  // answer.
  if (error != 0) {
    EraseFile(temporary);
  }
  return error;
}

/// The lines kept: those of runs (this version's and others'), the new one last, at most 200.
std::vector<std::string> LinesKept(const ShortText<255>& path, const std::string& newLine) {
  std::vector<std::string> existing;
  // The result is not needed: with no log there yet, `existing` is empty and the new line becomes
  // the first.
  ReadRecordFile(path, existing);
  std::vector<std::string> kept;
  RunRecord unused;
  for (std::string& line : existing) {
    if (ParseRecordLine(line, unused) != RecordDamaged) {
      kept.push_back(std::move(line));
    }
  }
  kept.push_back(newLine);
  if (kept.size() > static_cast<size_t>(RunRecordsKept)) {
    // The oldest lines stand at the front and go first: one line over the limit removes just the
    // first.
    kept.erase(kept.begin(), kept.end() - RunRecordsKept);
  }
  return kept;
}

/// Makes the folders of `folder` (a full DOS path with its closing backslash) that are
/// missing; 0 or the DOS error.
uint16_t MakeFoldersOf(const ShortText<255>& folder) {
  for (int i = 3; i < folder.Size(); ++i) {
    if (folder[i] != '\\') {
      continue;
    }
    ShortText<255> prefix(folder.View().substr(0, i));
    if (!IsDirectory(prefix)) {
      MakeFolder(prefix);
      if (LastIoResult != 0) {
        return LastIoResult;
      }
    }
  }
  LastIoResult = 0;
  return 0;
}

// Year first and every number padded with zeros, so that comparing two of these texts as strings,
// as LatestRecordOf does, orders them by time.
std::string CurrentTimeText() {
  dos::DateReply date = dos::GetDate();
  dos::TimeReply time = dos::GetTime();
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", date.Year, date.Month, date.Day,
                time.Hours, time.Minutes, time.Seconds);
  return text;
}

}  // namespace

// The line comes without a line end; WriteRecordFile adds it. Numbers need no escaping, as they
// hold neither tab nor backslash.
std::string FormatRecordLine(const RunRecord& record) {
  char checksum[24];
  // Always 16 digits, 255 as 00000000000000ff, because ParseRecordLine refuses any other length.
  std::snprintf(checksum, sizeof checksum, "%016llx",
                static_cast<unsigned long long>(record.Checksum));
  const std::string fields[FieldCount] = {
      std::string(RunRecordVersion),
      Escaped(record.Time),
      Escaped(record.Path),
      std::to_string(record.Size),
      std::to_string(record.WriteTime),
      checksum,
      record.Kind == EncBase64 ? "B64" : "UU",
      std::to_string(record.SplitSize),
      Escaped(record.Recipient),
      Escaped(record.Subject),
      Escaped(record.MimeId),
      Escaped(record.Boundary),
      std::to_string(record.Parts),
      std::to_string(record.FirstNumber),
      std::to_string(record.LastNumber),
      Escaped(record.ToLine),
      Escaped(record.UuLine),
      Escaped(record.FileName),
      Escaped(record.Preamble),
  };
  std::string line;
  for (size_t i = 0; i < FieldCount; ++i) {
    line += i == 0 ? "" : "\t";
    line += fields[i];
  }
  return line;
}

RecordLineKind ParseRecordLine(std::string_view line, RunRecord& record) {
  std::vector<std::string_view> fields = SplitFields(WithoutLineEnd(line));
  // "KND" and a version number: another version's line is no damage, only not ours to read.
  std::string_view version = fields[0];
  uint32_t versionNumber = 0;
  if (version.size() < 4 || version.substr(0, 3) != "KND" ||
      !ParsedNumber(version.substr(3), versionNumber)) {
    return RecordDamaged;
  }
  // Checked before the field count, since another version may have more or fewer fields. LinesKept
  // keeps such lines unread, while ReadRunRecords skips them.
  if (version != RunRecordVersion) {
    return RecordOtherVersion;
  }
  if (fields.size() != FieldCount) {
    return RecordDamaged;
  }
  // Filled in place of `record`, which changes only when the whole line is good.
  RunRecord read;
  bool good = Unescaped(fields[1], read.Time) && Unescaped(fields[2], read.Path) &&
              ParsedNumber(fields[3], read.Size) && ParsedNumber(fields[4], read.WriteTime) &&
              fields[5].size() == 16 && ParsedNumber(fields[5], read.Checksum, 16) &&
              (fields[6] == "UU" || fields[6] == "B64") &&
              ParsedNumber(fields[7], read.SplitSize) && Unescaped(fields[8], read.Recipient) &&
              Unescaped(fields[9], read.Subject) && Unescaped(fields[10], read.MimeId) &&
              Unescaped(fields[11], read.Boundary) && ParsedNumber(fields[12], read.Parts) &&
              ParsedNumber(fields[13], read.FirstNumber) &&
              ParsedNumber(fields[14], read.LastNumber) && Unescaped(fields[15], read.ToLine) &&
              Unescaped(fields[16], read.UuLine) && Unescaped(fields[17], read.FileName) &&
              Unescaped(fields[18], read.Preamble);
  read.Kind = fields[6] == "B64" ? EncBase64 : EncUue;
  // Text that parses can still make no sense: a run has at least one part, a path and a time, and
  // its numbers do not run backwards.
  if (!good || read.Parts == 0 || read.Path.empty() || read.Time.empty() ||
      read.LastNumber < read.FirstNumber) {
    return RecordDamaged;
  }
  record = std::move(read);
  return RecordGood;
}

// Gives 0 when no such file is found. LastIoResult is put back, so a caller can ask for the time
// without losing an earlier result.
uint64_t WriteTimeOf(const ShortText<255>& path) {
  constexpr uint16_t FilesOnly = 0x27;  // read-only, hidden, system, archive
  const uint16_t savedResult = LastIoResult;
  FindState state;
  FindFirstEntry(path, FilesOnly, state);
  const uint64_t time = LastDirError == 0 ? state.WriteTime() : 0;
  CloseFind(state);
  LastIoResult = savedResult;
  return time;
}

ShortText<255> ProgramRecordPath() {
  if (platform::pc::Pc().ProgramPath.empty()) {
    return {};
  }
  return DirPart(ShortText<255>(platform::pc::Pc().ProgramPath)) + ShortText<255>(RecordName);
}

// The name is appended directly, so StateFolder must end with a backslash.
ShortText<255> StateRecordPath() {
  const std::string& folder = platform::pc::Pc().StateFolder;
  if (folder.empty()) {
    return {};
  }
  return ShortText<255>(folder) + ShortText<255>(RecordName);
}

std::vector<RunRecord> ReadRunRecords() {
  std::vector<RunRecord> records;
  std::vector<std::string> lines;
  for (const ShortText<255>& path : {ProgramRecordPath(), StateRecordPath()}) {
    if (path.Empty()) {
      continue;
    }
    // A log that is missing adds nothing, because ReadRecordFile empties `lines` at the start of
    // each call.
    ReadRecordFile(path, lines);
    for (const std::string& line : lines) {
      RunRecord record;
      if (ParseRecordLine(line, record) == RecordGood) {
        records.push_back(std::move(record));
      }
    }
  }
  // A missing log is normal here and must not look like a file error to the caller.
  LastIoResult = 0;
  return records;
}

// SamePath is set by any record of the path, even when size, time or checksum differ, so the
// caller can tell a changed file from one never recorded. Paths are compared exactly, upper and
// lower case included.
RecordMatch LatestRecordOf(const std::vector<RunRecord>& records, std::string_view path,
                           int64_t size, uint64_t writeTime, uint64_t checksum) {
  RecordMatch match;
  const RunRecord* latest = nullptr;
  for (const RunRecord& record : records) {
    if (record.Path != path) {
      continue;
    }
    match.SamePath = true;
    // With equal times the later record in the list wins, so of two runs within one second in the
    // same log the one appended last is taken.
    if (record.Size == size && record.WriteTime == writeTime && record.Checksum == checksum &&
        (latest == nullptr || record.Time >= latest->Time)) {
      latest = &record;
    }
  }
  if (latest != nullptr) {
    match.Found = true;
    match.Record = *latest;
  }
  return match;
}

void AppendRunRecord(RunRecord record) {
  const uint16_t savedResult = LastIoResult;
  record.Time = CurrentTimeText();
  const std::string line = FormatRecordLine(record);
  RecordOutcome outcome;
  outcome.Path = ProgramRecordPath();
  const ShortText<255> statePath = StateRecordPath();
  if (outcome.Path.Empty() && statePath.Empty()) {
    return;  // a machine without a program folder or state folder keeps no record
  }
  outcome.Tried = true;
  // Without a program path the error is preset, which leads straight to the state folder below.
  outcome.Error = outcome.Path.Empty()
                      ? uint16_t{IoPathNotFound}
                      : WriteRecordFile(outcome.Path, LinesKept(outcome.Path, line));
  outcome.Written = outcome.Error == 0;
  if (!outcome.Written && !statePath.Empty()) {
    const uint16_t programError = outcome.Error;
    // The state folder may not exist yet; the program's own folder needs no such step.
    uint16_t error = MakeFoldersOf(DirPart(statePath));
    if (error == 0) {
      error = WriteRecordFile(statePath, LinesKept(statePath, line));
    }
    outcome.Path = statePath;
    outcome.Written = error == 0;
    outcome.FellBack = outcome.Written;
    // After a successful fallback Error still tells why the program folder failed: error 5 there
    // gives Written and FellBack true with Error 5. When both fail, it is the state folder's
    // error.
    outcome.Error = outcome.Written ? programError : error;
  }
  RunRecordOutcome = outcome;
  // A record that could not be written shows only in RunRecordOutcome; the caller's LastIoResult
  // stays as it was.
  LastIoResult = savedResult;
}

void ResetRunRecordState() {
  RunRecordOutcome = RecordOutcome{};
}

}  // namespace kandrel
