#include "message/encode_job.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/data_file.h"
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
  // The seed counts hundredths of a second since midnight, 0 to 8639999; 01:00:00.00 gives 360000.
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
    // The odd step leads the state through all 2^64 values before one repeats, so the redraw in
    // Next ends.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

ShortText<40> MakeMimeId(IdNumbers& numbers) {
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

// The identifiers of the run's series, and the numbers they are drawn from.
std::vector<ShortText<40>> MimeIdsOfRun;
std::unique_ptr<IdNumbers> MimeIdNumbers;

/// Preamble and trailer of a run. UuLine is left as it is; a UUencode run with UULINE
/// $FILETIME takes the time stamp into the preamble instead (usesUuLine false).
void FillRunTexts(uint8_t kind, int32_t stamp, PreambleText& preamble, ShortText<255>& trailer,
                  bool& usesUuLine) {
  preamble.Clear();
  usesUuLine = false;
  if (kind == EncBase64) {
    ShortText<255> contentType = LookupContentType();
    preamble.Append(Base64PreambleHead)
        .Append(contentType.View())
        .Append("; name=\"")
        .Append(SourceFileName.View())
        .Append("\"\r\n")
        .Append("Content-Transfer-Encoding: base64\r\n")
        .Append("Content-Disposition: attachment; filename=\"")
        .Append(SourceFileName.View())
        .Append("\"\r\n");
    trailer = TrailerOf(kind);
    return;
  }
  if (UpperCaseText(UuLine) == FileTimeKeyword) {
    preamble.Append("filetime ").Append(NumberToText(stamp, 1).View()).Append("\r\n");
  } else {
    usesUuLine = true;
  }
  preamble.Append("begin 644 ").Append(SourceFileName.View());
  trailer = TrailerOf(kind);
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
  // The shift is unsigned because a date from 2044 on has its top bit set; such a stamp comes out
  // negative.
  return static_cast<int32_t>((static_cast<uint32_t>(stamp.Date) << 16) | stamp.Time);
}

/// The chosen file's time stamp, asked through a handle opened for it alone.
int32_t ChosenFileStamp() {
  DataFile file;
  OpenFile(file, SourceDir, OpenRead);
  if (LastIoResult != 0) {
    return 0;
  }
  int32_t stamp = FileStamp(file);
  CloseFile(file);
  return stamp;
}

PartTexts TextsFor(uint8_t kind, const PreambleText& preamble, const ShortText<255>& trailer,
                   std::string_view uuLine, std::string_view mimeId, std::string_view subject) {
  PartTexts texts;
  texts.Kind = kind;
  texts.Recipient = Recipient.View();
  texts.Subject = subject;
  texts.ToLine = ToLine.View();
  texts.UuLine = uuLine;
  texts.FileName = SourceFileName.View();
  texts.MimeId = mimeId;
  texts.PreambleLength = preamble.Size();
  texts.TrailerLength = trailer.Size();
  return texts;
}

/// The size the listing gave; past 32 bits only the real size holds it.
int64_t ListedFileSize() {
  // With a listed size of 3000000000, SourceFileSize stands at 2147483647 and the larger value is
  // returned.
  return std::max<int64_t>(SourceFileSize, SourceFileRealSize);
}

}  // namespace

PreambleText& PreambleText::Append(std::string_view text) {
  // Append keeps Length within the capacity, so the difference cannot fall below 0 and the new
  // length fits 16 bits.
  size_t count = std::min<size_t>(text.size(), PreambleCapacity - Length);
  std::memcpy(Chars + Length, text.data(), count);
  Length = static_cast<uint16_t>(Length + count);
  return *this;
}

int64_t PartBudgetFor(int32_t maxSize, uint8_t encodingKind) {
  return PartBudgetOf(maxSize, encodingKind, ToLine.Size());
}

ShortText<255> LookupContentType() {
  ShortText<255> upper = UpperCaseText(SourceFileName);
  // Cut to what the 80-character text for ExtPart holds; an extension that starts behind the 80th
  // character is not seen.
  upper.Truncate(ContentTypeNameLimit);
  ShortText<80> extension = ExtPart(ShortText<80>(upper));
  if (extension.Empty() || extension.Size() > LongestExtension) {
    return ShortText<255>(DefaultContentType);
  }
  // The first matching entry wins, so of two for one extension the later has no effect.
  for (const MimeEntry* entry = MimeMap; entry != nullptr; entry = entry->Next) {
    if (entry->Extension == extension) {
      return ShortText<255>(entry->ContentType);
    }
  }
  return ShortText<255>(DefaultContentType);
}

const ShortText<40>& RunMimeId() {
  return SeriesMimeId(0);
}

const ShortText<40>& SeriesMimeId(size_t k) {
  if (!MimeIdNumbers) {
    MimeIdNumbers = std::make_unique<IdNumbers>(dos::GetTime());
  }
  while (MimeIdsOfRun.size() <= k) {
    ShortText<40> id = MakeMimeId(*MimeIdNumbers);
    if (std::find(MimeIdsOfRun.begin(), MimeIdsOfRun.end(), id) == MimeIdsOfRun.end()) {
      MimeIdsOfRun.push_back(id);
    }
  }
  return MimeIdsOfRun[k];
}

std::string SeriesSubject(std::string_view fileName) {
  std::string subject(Subject.View());
  if (SeveralFilesChosen()) {
    subject.append(" - ").append(fileName);
  }
  return subject;
}

PartPlan PlanOfRun(int32_t splitSize, size_t series) {
  const bool stampWanted = EncodingKind == EncUue && UpperCaseText(UuLine) == FileTimeKeyword;
  PreambleText preamble;
  ShortText<255> trailer;
  bool usesUuLine = false;
  FillRunTexts(EncodingKind, stampWanted ? ChosenFileStamp() : 0, preamble, trailer, usesUuLine);
  std::string_view mimeId =
      EncodingKind == EncBase64 ? SeriesMimeId(series).View() : std::string_view();
  const std::string subject = SeriesSubject(SourceFileName.View());
  PartTexts texts =
      TextsFor(EncodingKind, preamble, trailer, usesUuLine ? UuLine.View() : "", mimeId, subject);
  return PlanParts(ListedFileSize(), splitSize, texts);
}

ShortText<255> TrailerOf(uint8_t encodingKind) {
  return ShortText<255>(encodingKind == EncBase64 ? Base64Trailer : UueTrailer);
}

namespace {

/// The values of one chosen file, put back when the plan of another is done.
struct ChosenFileValues {
  ShortText<255> Path = SourceDir;
  ShortText<255> Name = SourceFileName;
  int32_t Size = SourceFileSize;
  int64_t RealSize = SourceFileRealSize;
  ~ChosenFileValues() {
    SourceDir = Path;
    SourceFileName = Name;
    SourceFileSize = Size;
    SourceFileRealSize = RealSize;
  }
};

/// The plan of each of the run's files, in the order of FilesOfRun.
std::vector<PartPlan> PlansOfFiles(int32_t splitSize) {
  if (!SeveralFilesChosen()) {
    return {PlanOfRun(splitSize)};
  }
  ChosenFileValues chosen;
  std::vector<PartPlan> plans;
  const std::vector<ChosenEntry> files = FilesOfRun();
  for (size_t k = 0; k < files.size(); ++k) {
    SelectChosenFile(files[k]);
    plans.push_back(PlanOfRun(splitSize, k));
  }
  return plans;
}

/// The messages of all the run's files at splitSize.
int64_t MessagesOfFiles(int32_t splitSize) {
  int64_t messages = 0;
  for (const PartPlan& plan : PlansOfFiles(splitSize)) {
    messages += plan.PartCount;
  }
  return messages;
}

/// The least split size above tooMany at which all the series together fit the numbers, or
/// 0 when even the largest does not: no series grows with the split size.
int32_t SmallestFittingSplitSizeOfFiles(int32_t tooMany) {
  int64_t low = tooMany;
  int64_t high = LargestFileSize;
  if (MessagesOfFiles(static_cast<int32_t>(high)) > MostParts) {
    return 0;
  }
  while (high - low > 1) {
    int64_t middle = low + (high - low) / 2;
    (MessagesOfFiles(static_cast<int32_t>(middle)) <= MostParts ? high : low) = middle;
  }
  return static_cast<int32_t>(high);
}

}  // namespace

PartPlan PlanOfFiles(int32_t splitSize) {
  const std::vector<PartPlan> plans = PlansOfFiles(splitSize);
  if (plans.size() == 1) {
    return plans.front();
  }
  PartPlan all;
  for (const PartPlan& plan : plans) {
    if (plan.Verdict != PlanFits && plan.Verdict != PlanTooManyParts) {
      return plan;
    }
    all.SmallestSplitSize = std::max(all.SmallestSplitSize, plan.SmallestSplitSize);
    all.PartCount += plan.PartCount;
    all.LargestMessage = std::max(all.LargestMessage, plan.LargestMessage);
    all.TotalBytes += plan.TotalBytes;
  }
  if (all.PartCount > MostParts) {
    all.Verdict = PlanTooManyParts;
    all.SmallestFittingSplitSize = SmallestFittingSplitSizeOfFiles(splitSize);
  }
  return all;
}

std::vector<int64_t> SeriesCounts(int32_t splitSize) {
  std::vector<int64_t> counts;
  for (const PartPlan& plan : PlansOfFiles(splitSize)) {
    counts.push_back(plan.PartCount);
  }
  return counts;
}

PartTexts PartTextsOf(const EncodeJob& job) {
  return TextsFor(EncodingKind, job.Preamble, job.Trailer, UuLine.View(), job.MimeId.View(),
                  job.Subject);
}

void PlanEncodeJob(EncodeJob& job) {
  bool usesUuLine = false;
  FillRunTexts(EncodingKind, FileStamp(job.InputFile), job.Preamble, job.Trailer, usesUuLine);
  if (!usesUuLine) {
    UuLine.Clear();
  }
  job.MimeId.Clear();
  if (EncodingKind == EncBase64) {
    job.MimeId = SeriesMimeId(job.Series);
  }
  job.Subject = SeriesSubject(SourceFileName.View());
  const int32_t splitSize = MaxSize;
  job.SplitSize = splitSize;
  PartPlan plan = PlanParts(SourceFileSize, splitSize, PartTextsOf(job));
  MaxSize = static_cast<int32_t>(std::clamp<int64_t>(plan.PartBudget, Int32Min, Int32Max));
  switch (plan.Verdict) {
    case PlanSplitTooSmall:
      RunState = RunBadMaxSize;
      NoteSettingFailure(RunBadMaxSize, "MAXSIZE", NumberToText(splitSize, 1).View(), 0,
                         CauseNoRoomForLine);
      RunFailure.Number = plan.SmallestSplitSize;
      return;
    case PlanFileTooBig:
      RunState = RunFileTooLarge;
      NoteFailure(RunFileTooLarge, SourceDir.View(), CauseFileTooBig, SourceFileSize);
      return;
    case PlanTooManyParts:
      RunState = RunFileTooBig;
      NoteFailure(RunFileTooBig, SourceDir.View(), CauseTooManyParts, plan.PartCount);
      return;
    default:
      break;
  }
  job.PartCount = static_cast<uint16_t>(plan.PartCount);
  job.PartNumber = 0;
  job.TotalSize = SourceFileSize;
}

void ResetEncodeJobState() {
  MimeIdsOfRun.clear();
  MimeIdNumbers.reset();
}

}  // namespace kandrel
