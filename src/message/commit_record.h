// The record of a commit under way: which numbers a run is placing in the import folder and
// what they replace, written and made durable before the first old name goes, removed once
// the new series stands on disk. A run that finds one (its writer was killed, or a call
// failed in the middle) knows from it which files are the remnants nobody can import.
#pragma once

#include <cstdint>
#include <vector>

#include "base/short_text.h"

namespace kandrel {

struct CommitRecord {
  uint16_t First = 1;          // the keystone: KND<First>.MSG, placed last
  uint16_t Count = 0;          // new parts KND<First>.MSG .. KND<First+Count-1>.MSG
  uint16_t OldEnd = 0;         // the highest number of the series being replaced
  std::vector<int64_t> Sizes;  // of each new part, in number order
  /// The highest number the commit may have placed or left behind.
  uint32_t LastNamed() const;
};

/// "KNDSERIE.$$$" in the import folder (with its closing backslash).
ShortText<255> CommitRecordName(const ShortText<255>& folder);
/// Writes the record as a new file; LastIoResult 0, or the error (nothing is left then).
void WriteCommitRecord(const ShortText<255>& path, const CommitRecord& record);
/// False when there is none or it is not whole (a record is made durable before it is
/// acted on, so a damaged one names nothing that was placed).
bool ReadCommitRecord(const ShortText<255>& path, CommitRecord& record);

}  // namespace kandrel
