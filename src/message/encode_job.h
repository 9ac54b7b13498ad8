// The plan of one encoding run, made before the first message file is written: the texts that
// open and close the encoded data, the identifier of a Base64 run, the content type of the
// file, the byte budget of one part and the number of parts every part announces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"
#include "files/data_file.h"
#include "files/message_file.h"
#include "message/content_checksum.h"
#include "message/part_layout.h"

namespace kandrel {

/// The preamble, unlike the program's other texts, may pass 255 characters: it holds the
/// file name twice, and a long name must not cut off its last lines or the data behind them.
constexpr int PreambleCapacity = 1024;
struct PreambleText {
  uint16_t Length = 0;
  char Chars[PreambleCapacity] = {};

  int Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  void Clear() { Length = 0; }
  std::string_view View() const { return std::string_view(Chars, Length); }
  /// Beyond the capacity the excess is dropped (the longest preamble is far below it).
  PreambleText& Append(std::string_view text);
};

struct EncodeJob {
  PreambleText Preamble;        // written once at the start of part 1's body, as its own lines
  ShortText<255> Trailer;       // written as a line after the last body line
  uint16_t PartNumber = 0;      // the part being written; 0 until the first part starts
  uint16_t PartCount = 0;       // announced in every part
  DataFile InputFile;           // the chosen file, open for reading
  MessageFile PartFile;         // the message file of the part being written
  int32_t TotalSize = 0;        // size of the chosen file when the job was planned
  ShortText<40> MimeId;         // Base64 only
  uint64_t InputWriteTime = 0;  // of the chosen file before it was read (WriteTimeOf)
  int32_t SplitSize = 0;        // as confirmed, before PlanEncodeJob lowers MaxSize to the budget
  ContentChecksum Checksum;     // of the bytes read so far
  std::string Subject;          // of this series: SeriesSubject of the chosen file
  uint16_t Series = 0;          // which of the run's files, from 0: each series its own MIME id
  uint16_t FirstNumber = 1;     // the KND number of part 1; parts are numbered on from it
};

/// Bytes a part of this split size leaves for body lines (PartBudgetOf with ToLine).
int64_t PartBudgetFor(int32_t maxSize, uint8_t encodingKind);

/// The content type for SourceFileName from MimeMap; "application/octet-stream" by default.
ShortText<255> LookupContentType();

/// The MIME identifier of this run, drawn from the time of day the first time it is asked:
/// the send dialog's plan asks before the run, so that the sizes it shows hold for the run.
const ShortText<40>& RunMimeId();
/// The MIME identifier of the run's series k (from 0; series 0 has RunMimeId): drawn on from
/// the same numbers, each unlike the others, and kept for the run.
const ShortText<40>& SeriesMimeId(size_t k);

/// The subject of the series of a file: with several files the dialog's Subject + " - " + the
/// file's name, as one file's subject is made; with one file Subject as it stands.
std::string SeriesSubject(std::string_view fileName);

/// The plan of the run the current values would make at splitSize: EncodingKind, the chosen
/// file as listed, Recipient, Subject, ToLine, UuLine; `series` picks the MIME identifier.
/// Writes nothing and reads no data; for a UUencode run with UULINE $FILETIME it asks the
/// chosen file's time stamp.
PartPlan PlanOfRun(int32_t splitSize, size_t series = 0);
/// The plan of all the run's files (FilesOfRun) at splitSize, one series after the other:
/// the messages of all added up (PlanTooManyParts past 65535 in all), the largest message of
/// any, the total of all. The first file that cannot be sent gives the verdict. The values of
/// the chosen file are the same afterwards.
PartPlan PlanOfFiles(int32_t splitSize);
/// The count of each series of the run's files at splitSize, in the order of FilesOfRun.
std::vector<int64_t> SeriesCounts(int32_t splitSize);

/// Plans the run for EncodingKind (EncUue or EncBase64) from SourceFileSize and SourceFileName;
/// needs InputFile open (for its time stamp). Lowers MaxSize to the part budget and empties
/// UuLine when it is not to be written. Sets RunState 2 when the budget cannot hold one body
/// line, 10 when the file is 2 GiB or more and 9 when the run needs more than 65535 parts;
/// nothing is to be written then. PartCount is the number of parts the writer fills.
void PlanEncodeJob(EncodeJob& job);

/// The boundary of the one attachment of a Base64 run.
inline constexpr std::string_view MimeBoundary = "-";

/// The line that closes the data of an encoding: "-----" for Base64, "`", "end" for UUencode.
ShortText<255> TrailerOf(uint8_t encodingKind);

/// The texts of a planned job as its header lines and its first body line hold them.
PartTexts PartTextsOf(const EncodeJob& job);

/// Start value: no MIME identifier drawn yet.
void ResetEncodeJobState();

}  // namespace kandrel
