#include "message/part_layout.h"

#include <algorithm>

#include "message/line_encoder.h"

namespace kandrel {
namespace {

int64_t HeaderBytes(const PartTexts& texts, int32_t n, int32_t count) {
  int64_t bytes = 0;
  LayHeaderLines(texts, n, count,
                 [&bytes](std::string_view piece) { bytes += static_cast<int64_t>(piece.size()); });
  return bytes;
}

/// The header bytes of parts first to last (all past part 1): they differ only in the
/// digits of their number, so each count of digits is counted once.
int64_t HeaderBytesOfParts(const PartTexts& texts, int32_t first, int32_t last, int32_t count) {
  int64_t sum = 0;
  int64_t lowest = 1;
  for (int digits = 1; lowest <= last; ++digits, lowest *= 10) {
    int64_t from = std::max<int64_t>(lowest, first);
    int64_t to = std::min<int64_t>(lowest * 10 - 1, last);
    if (from <= to) {
      int32_t sample = static_cast<int32_t>(from);
      sum += (to - from + 1) * HeaderBytes(texts, sample, count);
    }
  }
  return sum;
}

/// Bytes of the encoded line that holds the last r bytes of the data (1 to InBytes), with
/// CR LF: Base64 pads its last group to four characters, UUencode writes a last group of one
/// or two bytes as two or three characters after its length character.
int64_t LastLineBytes(uint8_t kind, int64_t r) {
  if (kind == EncBase64) {
    return (r + 2) / 3 * 4 + 2;
  }
  return 1 + r / 3 * 4 + (r % 3 != 0 ? r % 3 + 1 : 0) + 2;
}

}  // namespace

int64_t PartBudgetOf(int32_t splitSize, uint8_t kind, int toLineLength) {
  int64_t budget = splitSize;
  if (toLineLength > 0) {
    budget -= toLineLength + 4;
  }
  return budget - (kind == EncBase64 ? HeaderReserveBase64 : HeaderReserveUue);
}

namespace {

PartPlan PlanWithoutSearch(int64_t fileSize, int32_t splitSize, const PartTexts& texts) {
  PartPlan plan;
  const int64_t lineLen = LineTables.LineLen[texts.Kind];
  const int64_t inBytes = LineTables.InBytes[texts.Kind];
  const int toLine = static_cast<int>(texts.ToLine.size());
  plan.SmallestSplitSize = static_cast<int32_t>(lineLen - PartBudgetOf(0, texts.Kind, toLine));
  plan.PartBudget = PartBudgetOf(splitSize, texts.Kind, toLine);
  if (plan.PartBudget < lineLen) {
    plan.Verdict = PlanSplitTooSmall;
    return plan;
  }
  if (fileSize > LargestFileSize) {
    plan.Verdict = PlanFileTooBig;
    return plan;
  }

  const int64_t budget = plan.PartBudget;
  const int64_t lines = (fileSize + inBytes - 1) / inBytes;
  const int64_t lastLine =
      lines == 0 ? 0 : LastLineBytes(texts.Kind, fileSize - (lines - 1) * inBytes);
  const int64_t trailerLine = texts.TrailerLength + 2;
  // The body bytes from line `from` (0-based) on, and the trailer line.
  auto rest = [&](int64_t from) {
    return (from < lines ? (lines - 1 - from) * lineLen + lastLine : 0) + trailerLine;
  };
  const int64_t preambleLine = texts.PreambleLength + 2;
  const int64_t firstBudget = budget - preambleLine;

  if (rest(0) <= firstBudget + LastPartSlack) {
    plan.PartCount = 1;
    plan.LastPartLines = lines;
    plan.LargestMessage = HeaderBytes(texts, 1, 1) + preambleLine + rest(0);
    plan.TotalBytes = plan.LargestMessage;
    return plan;
  }
  plan.FirstPartLines = firstBudget > 0 ? firstBudget / lineLen : 0;
  plan.LinesPerPart = budget / lineLen;
  // Further parts before the last: as many as it takes to bring the rest within reach.
  const int64_t over = rest(plan.FirstPartLines) - (budget + LastPartSlack);
  const int64_t step = plan.LinesPerPart * lineLen;
  const int64_t middle = over > 0 ? (over + step - 1) / step : 0;
  plan.PartCount = 2 + middle;
  const int64_t lastFrom = plan.FirstPartLines + middle * plan.LinesPerPart;
  plan.LastPartLines = lines - lastFrom;
  if (plan.PartCount > MostParts) {
    plan.Verdict = PlanTooManyParts;
    return plan;
  }

  const int32_t count = static_cast<int32_t>(plan.PartCount);
  const int64_t first = HeaderBytes(texts, 1, count) + preambleLine + plan.FirstPartLines * lineLen;
  const int64_t last = HeaderBytes(texts, count, count) + rest(lastFrom);
  plan.LargestMessage = std::max(first, last);
  if (count > 2) {
    plan.LargestMessage =
        std::max(plan.LargestMessage, HeaderBytes(texts, count - 1, count) + step);
  }
  plan.TotalBytes = first + last + middle * step + HeaderBytesOfParts(texts, 2, count - 1, count);
  return plan;
}

/// The least split size above one that gives too many parts at which the run fits, or 0
/// when even the largest does not: the part count never grows with the split size.
int32_t SmallestFittingSplitSize(int64_t fileSize, int32_t tooMany, const PartTexts& texts) {
  int64_t low = tooMany;
  int64_t high = LargestFileSize;
  if (PlanWithoutSearch(fileSize, static_cast<int32_t>(high), texts).Verdict != PlanFits) {
    return 0;
  }
  while (high - low > 1) {
    int64_t middle = low + (high - low) / 2;
    bool fits =
        PlanWithoutSearch(fileSize, static_cast<int32_t>(middle), texts).Verdict == PlanFits;
    (fits ? high : low) = middle;
  }
  return static_cast<int32_t>(high);
}

}  // namespace

PartPlan PlanParts(int64_t fileSize, int32_t splitSize, const PartTexts& texts) {
  PartPlan plan = PlanWithoutSearch(fileSize, splitSize, texts);
  if (plan.Verdict == PlanTooManyParts) {
    plan.SmallestFittingSplitSize = SmallestFittingSplitSize(fileSize, splitSize, texts);
  }
  return plan;
}

}  // namespace kandrel
