/*
 * Writes and reads back the commit record as text lines in a fixed order: the heading, FIRST,
 * COUNT, OLDEND, one SIZE for each new part, and END. The reader accepts that order alone and
 * takes the record as whole only when END follows the last size. Both directions report through
 * LastIoResult, but the reader clears it and answers with its return value.
 */
#include "message/commit_record.h"

#include <charconv>
#include <string>
#include <string_view>

#include "base/text_helpers.h"
#include "files/data_file.h"
#include "files/message_file.h"
#include "files/text_file.h"

namespace kandrel {
namespace {

constexpr std::string_view Heading = "KANDREL COMMIT 1";

/// A number of digits only, nothing before or after; -1 otherwise.
int64_t StrictNumber(std::string_view text) {
  int64_t value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits sets error, and trailing characters leave end short of the
  // text's end; both give -1, which ReadField refuses.
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
    return -1;
  }
  return value;
}

/// "KEY value" of one line, the value checked against its bound.
bool ReadField(TextFile& file, std::string_view key, int64_t bound, int64_t& value) {
  ShortText<255> line;
  ReadTextLine(file, line);
  std::string_view text = line.View();
  // The line needs at least one character after the key and its space: "COUNT 12" passes with "12"
  // as the value, "COUNT " does not.
  if (text.size() <= key.size() + 1 || text.substr(0, key.size()) != key ||
      text[key.size()] != ' ') {
    return false;
  }
  value = StrictNumber(text.substr(key.size() + 1));
  return value >= 0 && value <= bound;
}

void PutField(MessageFile& file, std::string_view key, int64_t value) {
  WriteMessageBytes(file, key);
  WriteMessageBytes(file, " ");
  WriteMessageBytes(file, std::to_string(value));
  WriteMessageBytes(file, "\r\n");
}

}  // namespace

uint32_t CommitRecord::LastNamed() const {
  // With First 10, Count 3 and OldEnd 15 the last new number is 12, so the result is 15. A Count
  // of 0 yields First itself instead of the number below it.
  uint32_t lastNew = First + static_cast<uint32_t>(Count) - (Count > 0 ? 1 : 0);
  return lastNew > OldEnd ? lastNew : OldEnd;
}

ShortText<255> CommitRecordName(const ShortText<255>& folder) {
  return folder + ShortText<255>("KNDSERIE.$$$");
}

void WriteCommitRecord(const ShortText<255>& path, const CommitRecord& record) {
  MessageFile file;
  OpenMessageFile(file, path, OpenCreate);
  if (LastIoResult != 0) {
    return;
  }
  WriteMessageBytes(file, Heading);
  WriteMessageBytes(file, "\r\n");
  PutField(file, "FIRST", record.First);
  PutField(file, "COUNT", record.Count);
  PutField(file, "OLDEND", record.OldEnd);
  // Sizes must hold exactly Count entries, since the reader expects END right after that many SIZE
  // lines.
  for (int64_t size : record.Sizes) {
    PutField(file, "SIZE", size);
  }
  WriteMessageBytes(file, "END\r\n");
  CloseMessageFile(file);
  // A later call may succeed after a write-out failed, so the outcome comes from the first failure
  // the file kept.
  LastIoResult = file.WriteFailed ? file.FailedIoResult : 0;
  if (LastIoResult != 0) {
    // Saved because EraseFile may set LastIoResult itself.
    uint16_t failed = LastIoResult;
    EraseFile(path);
    LastIoResult = failed;
  }
}

bool ReadCommitRecord(const ShortText<255>& path, CommitRecord& record) {
  TextFile file;
  OpenTextFile(file, path);
  StoreIoResult();
  if (LastIoResult != 0) {
    // A record that cannot be opened counts as none, and no error is left for the caller to trip
    // over.
    LastIoResult = 0;
    return false;
  }
  ShortText<255> heading;
  ReadTextLine(file, heading);
  int64_t first = 0;
  int64_t count = 0;
  int64_t oldEnd = 0;
  // FIRST is read before COUNT because it sets its bound: FIRST 65530 allows at most 6 parts, the
  // last being 65535. This also keeps the casts to 16 bits below from cutting a value.
  bool whole = heading.View() == Heading && ReadField(file, "FIRST", 65535, first) && first >= 1 &&
               ReadField(file, "COUNT", 65536 - first, count) &&
               ReadField(file, "OLDEND", 65535, oldEnd);
  // Filled even when the record is not whole, so its fields count only after a true result.
  record = CommitRecord{static_cast<uint16_t>(first),
                        static_cast<uint16_t>(count),
                        static_cast<uint16_t>(oldEnd),
                        {}};
  for (int64_t n = 0; whole && n < count; ++n) {
    int64_t size = 0;
    whole = ReadField(file, "SIZE", INT64_MAX, size);
    record.Sizes.push_back(size);
  }
  ShortText<255> end;
  ReadTextLine(file, end);
  whole = whole && end.View() == "END";
  CloseTextFile(file);
  LastIoResult = 0;
  return whole;
}

}  // namespace kandrel
