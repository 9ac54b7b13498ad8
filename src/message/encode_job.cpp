#include "message/encode_job.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/run_state.h"
#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/path_helpers.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "message/line_encoder.h"
#include "message/source_header.h"
#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

namespace {

constexpr std::string_view DefaultContentType = "application/octet-stream";
constexpr int ContentTypeNameLimit = 80;
constexpr int LongestExtension = 3;

// The opening delimiter of boundary "-" is "--" + "-"; "-----" closes the multipart.
constexpr std::string_view Base64PreambleHead =
    "Mime-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"-\"\r\n"
    "\r\n"
    "---\r\n"
    "Content-Type: ";
constexpr std::string_view Base64Trailer = "-----";
constexpr std::string_view UueTrailer = "`\r\nend\r\n";
constexpr std::string_view FileTimeKeyword = "$FILETIME";

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();

/// Numbers for the MIME identifier, seeded from the time of day (splitmix64).
class IdNumbers {
 public:
  explicit IdNumbers(const dos::TimeReply& now)
      : state_(((now.Hours * 60u + now.Minutes) * 60u + now.Seconds) * 100u + now.Hundredths) {}

  /// Uniform in 0 to 65534: a 16-bit draw of 65535 is drawn again.
  uint16_t Next() {
    for (;;) {
      uint16_t value = static_cast<uint16_t>(Mix() >> 48);
      if (value != 65535) {
        return value;
      }
    }
  }

 private:
  uint64_t Mix() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

ShortText<40> MakeMimeId() {
  IdNumbers numbers(dos::GetTime());
  ShortText<255> id;
  id.Append(NumberToText(numbers.Next(), 1));
  id.Append(NumberToText(numbers.Next(), 1));
  id.Append(".");
  id.Append(NumberToText(numbers.Next(), 1));
  id.Append(NumberToText(numbers.Next(), 1));
  id.Append("@");
  id.Append(ProgramVersionText);
  ShortText<40> cut = id;
  for (int i = 0; i < cut.Size(); ++i) {
    if (cut[i] == ' ') {
      cut[i] = '_';
    }
  }
  return cut;
}

void PlanBase64(EncodeJob& job) {
  ShortText<255> contentType = LookupContentType();
  job.Preamble.Clear();
  job.Preamble.Append(Base64PreambleHead)
      .Append(contentType.View())
      .Append("; name=\"")
      .Append(SourceFileName.View())
      .Append("\"\r\n")
      .Append("Content-Transfer-Encoding: base64\r\n")
      .Append("Content-Disposition: attachment; filename=\"")
      .Append(SourceFileName.View())
      .Append("\"\r\n");
  job.Trailer = Base64Trailer;
  job.MimeId = MakeMimeId();
  UuLine.Clear();
}

/// The packed date (upper 16 bits) and time of the file's last change; 0 when unreadable.
int32_t FileStamp(const DataFile& file) {
  if (!file.IsOpen) {
    return 0;
  }
  dos::FileTimeReply stamp = dos::GetFileDateTime(file.Handle);
  if (stamp.Error != 0) {
    return 0;
  }
  return static_cast<int32_t>((static_cast<uint32_t>(stamp.Date) << 16) | stamp.Time);
}

void PlanUue(EncodeJob& job) {
  job.Preamble.Clear();
  if (UpperCaseText(UuLine) == FileTimeKeyword) {
    job.Preamble.Append("filetime ")
        .Append(NumberToText(FileStamp(job.InputFile), 1).View())
        .Append("\r\n");
    UuLine.Clear();
  }
  job.Preamble.Append("begin 644 ").Append(SourceFileName.View());
  job.Trailer = UueTrailer;
  job.MimeId.Clear();
}

/// The number of parts the writer fills before the data runs out, stepping through the
/// parts' line counts as the writer sizes them. With a long UuLine (counted in the plan, not
/// in any part) or a first part that the preamble fills, the data can run out before the
/// announced last part; announcing the parts written keeps every run complete.
uint16_t PartsWritten(const EncodeJob& job, int64_t announced) {
  const int64_t lineLen = LineTables.LineLen[EncodingKind];
  const int64_t inBytes = LineTables.InBytes[EncodingKind];
  int64_t left = SourceFileSize;
  for (int64_t part = 1; part < announced; ++part) {
    int64_t budget = MaxSize;
    if (part == 1) {
      budget -= job.Preamble.Size() + 2;
    }
    int64_t lines = budget > 0 ? budget / lineLen : 0;
    if (left <= lines * inBytes) {
      return static_cast<uint16_t>(part);
    }
    left -= lines * inBytes;
  }
  return static_cast<uint16_t>(announced);
}

}  // namespace

PreambleText& PreambleText::Append(std::string_view text) {
  size_t count = std::min<size_t>(text.size(), PreambleCapacity - Length);
  std::memcpy(Chars + Length, text.data(), count);
  Length = static_cast<uint16_t>(Length + count);
  return *this;
}

int64_t PartBudgetFor(int32_t maxSize, uint8_t encodingKind) {
  int64_t budget = maxSize;
  if (!ToLine.Empty()) {
    budget -= ToLine.Size() + 4;
  }
  return budget - (encodingKind == EncBase64 ? HeaderReserveBase64 : HeaderReserveUue);
}

ShortText<255> LookupContentType() {
  ShortText<255> upper = UpperCaseText(SourceFileName);
  upper.Truncate(ContentTypeNameLimit);
  ShortText<80> extension = ExtPart(ShortText<80>(upper));
  if (extension.Empty() || extension.Size() > LongestExtension) {
    return ShortText<255>(DefaultContentType);
  }
  for (const MimeEntry* entry = MimeMap; entry != nullptr; entry = entry->Next) {
    if (entry->Extension == extension) {
      return ShortText<255>(entry->ContentType);
    }
  }
  return ShortText<255>(DefaultContentType);
}

void PlanEncodeJob(EncodeJob& job) {
  // The sizes are worked in 64 bits, so that a run the format's 32 bits cannot hold is
  // refused instead of wrapping.
  int64_t x = SourceFileSize;
  // The 1 is added before the division on purpose: 3k + 1 bytes give 4k characters.
  if (x % 3 != 0) {
    x += 1;
  }
  x = (x / 3) * 4;

  if (EncodingKind == EncBase64) {
    PlanBase64(job);
  } else {
    PlanUue(job);
  }
  const int64_t lineLen = LineTables.LineLen[EncodingKind];
  const int64_t inBytes = LineTables.InBytes[EncodingKind];
  const int64_t charsPerLine = LineTables.CharsPerLine[EncodingKind];

  // As above: a partial line counts as a full one only when it lacks exactly one character.
  if (x % charsPerLine != 0) {
    x += 1;
  }
  x = (x / charsPerLine) * lineLen;

  int64_t budget = PartBudgetFor(MaxSize, EncodingKind);
  MaxSize = static_cast<int32_t>(std::max(budget, Int32Min));
  if (budget < lineLen) {
    RunState = RunBadMaxSize;
    return;
  }

  x += (UuLine.Size() + 2) + (job.Preamble.Size() + 2) + (job.Trailer.Size() + 2);
  // What the writer's last part may have to take at most: every line and the trailer.
  int64_t allLines = (SourceFileSize + inBytes - 1) / inBytes * lineLen + job.Trailer.Size() + 2;
  if (x > Int32Max || allLines > Int32Max) {
    RunState = RunFileTooBig;
    return;
  }

  int64_t count = x / budget;
  if (x % budget > LastPartSlack) {
    count += 1;
  }
  if (count == 0) {
    count = 1;
  }
  if (count > MostParts) {
    RunState = RunFileTooBig;
    return;
  }
  job.PartCount = PartsWritten(job, count);
  job.PartNumber = 0;
  job.TotalSize = SourceFileSize;
}

}  // namespace kandrel
