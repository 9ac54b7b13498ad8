// How the parts of a run are laid out: the header lines every part carries, the body lines
// each part takes, and from them the plan of the whole run (parts, largest message, total
// bytes). The part writer follows this layout line for line, and the send dialog shows the
// plan before anything is written, so the two always agree.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text_helpers.h"
#include "message/encoding_kind.h"

namespace kandrel {

/// Named in the MIME identifier and in the UUencode section lines.
inline constexpr std::string_view ProgramVersionText = "Kandrel v2.21";

/// Bytes that stand for a part's header lines, which the part budget does not count.
constexpr int32_t HeaderReserveBase64 = 114;
constexpr int32_t HeaderReserveUue = 80;
/// The last part may take this many bytes beyond the part budget rather than open a part of
/// its own for them.
constexpr int32_t LastPartSlack = 200;
/// Part numbers are 16 bits.
constexpr int64_t MostParts = 65535;
/// Sizes are 32-bit signed in the plan and the progress count.
constexpr int64_t LargestFileSize = 2147483647;

/// The texts of one run that its header lines and its first body line hold.
struct PartTexts {
  uint8_t Kind = EncUue;  // or EncBase64
  std::string_view Recipient;
  std::string_view Subject;
  std::string_view ToLine;
  std::string_view UuLine;  // written in part 1 of a UUencode run when not empty
  std::string_view FileName;
  std::string_view MimeId;
  int PreambleLength = 0;
  int TrailerLength = 0;
};

/// Lays out the header lines of part n of count parts, handing each piece to put (a
/// callable taking a std::string_view): the writer writes them, the plan counts them.
template <typename Put>
void LayHeaderLines(const PartTexts& texts, int32_t n, int32_t count, Put&& put);

/// The plan's verdict on a run.
enum : uint8_t {
  PlanFits = 0,
  PlanSplitTooSmall,  // the part budget holds no body line
  PlanTooManyParts,   // more than 65535 parts
  PlanFileTooBig,     // 2 GiB or more
};

struct PartPlan {
  uint8_t Verdict = PlanFits;
  /// The least split size whose part budget holds one body line.
  int32_t SmallestSplitSize = 0;
  /// With too many parts: the least split size at which the run fits (0 when none does).
  int32_t SmallestFittingSplitSize = 0;
  int64_t PartBudget = 0;      // bytes of body lines one part may take
  int64_t PartCount = 0;       // parts the writer fills (known also when too many)
  int64_t FirstPartLines = 0;  // body lines of part 1 when more parts follow
  int64_t LinesPerPart = 0;    // body lines of each further part before the last
  int64_t LastPartLines = 0;
  int64_t LargestMessage = 0;  // bytes of the largest message file, header lines included
  int64_t TotalBytes = 0;      // bytes of all message files
};

/// Bytes a part of this split size leaves for body lines: less the "TO:" line allowance (when
/// there is a TO: line) and the encoding's header reserve. Wide, so that no split size wraps.
int64_t PartBudgetOf(int32_t splitSize, uint8_t kind, int toLineLength);

/// The plan of a run of fileSize bytes at splitSize. Every part before the last takes the
/// whole lines its budget holds (part 1 after the preamble); a further part is opened as long
/// as the rest of the body lines and the trailer line would pass the budget + 200 bytes.
/// Sizes and counts are filled only as far as the verdict allows.
PartPlan PlanParts(int64_t fileSize, int32_t splitSize, const PartTexts& texts);

// ---------------------------------------------------------------- the header lines

template <typename Put>
void LayHeaderLines(const PartTexts& texts, int32_t n, int32_t count, Put&& put) {
  constexpr std::string_view lineEnd = "\r\n";
  constexpr std::string_view lineEndAndEmptyLine = "\r\n\r\n";
  auto number = [&put](int32_t value) { put(NumberToText(value, 1).View()); };
  const bool several = count > 1;
  put("Empfaenger: ");
  put(texts.Recipient);
  put(lineEnd);
  put("Betreff: ");
  put(texts.Subject);
  put(" [");
  number(n);
  put("/");
  number(count);
  put("]");
  put(lineEndAndEmptyLine);
  if (!texts.ToLine.empty()) {
    put(texts.ToLine);
    put(lineEndAndEmptyLine);
  }
  if (texts.Kind == EncUue) {
    if (n == 1 && !texts.UuLine.empty()) {
      put(texts.UuLine);
      put(lineEnd);
    }
    if (several) {
      put("section ");
      number(n);
      put(" of ");
      number(count);
      put(" of file ");
      put(texts.FileName);
      put("   [");
      put(ProgramVersionText);
      put("]");
      put(lineEndAndEmptyLine);
    }
  } else if (several) {
    put("Mime-Version: 1.0\r\n");
    put("Content-Type: message/partial; number=");
    number(n);
    put("; total=");
    number(count);
    put(";\r\n");
    // Quoted: an "@" may not stand in a bare parameter value.
    put("  id=\"");
    put(texts.MimeId);
    put("\"");
    put(lineEndAndEmptyLine);
  }
}

}  // namespace kandrel
