// Parts of a recorded run written again, byte for byte as the run first wrote them: the same
// header lines, numbers, MIME identifier and part boundaries, so that they complete the
// receiver's series. Each part is read from its own first input byte on; the parts before it
// are not encoded. The chosen parts become KND1.MSG, KND2.MSG, ... in one commit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_moves.h"
#include "message/part_layout.h"
#include "message/run_record.h"

namespace kandrel {

/// The resend the send dialog chose; Active false: an ordinary run.
struct ResendPlan {
  bool Active = false;
  RunRecord Record;
  std::vector<uint16_t> Parts;  // ascending, each once
  FileIdentity Identity;        // the chosen file when its checksum was taken
};
extern ResendPlan ResendChoice;

/// What a resend wrote once its parts stand: `Parts` of the run's `Of`.
struct ResentSeries {
  uint16_t Parts = 0;
  uint16_t Of = 0;
  int64_t Bytes = 0;
  uint16_t First = 1;  // KND number of the first part written: after a waiting series kept
};
extern ResentSeries SeriesResent;

/// Reads a list of part numbers of a run of `count` parts: "alle", numbers and ranges
/// separated by commas ("3,5", "2-4,9"), blanks allowed. False with the fault in German
/// (code page 437) when the list names no part, a number outside 1 to count, a reversed
/// range or anything else.
bool ParsePartList(std::string_view text, uint16_t count, std::vector<uint16_t>& parts,
                   std::string& fault);

/// The plan the recorded run was written by.
PartPlan PlanOfRecord(const RunRecord& record);
/// The offset of the first input byte of part `part` (1 to the plan's count).
int64_t FirstInputByteOfPart(const PartPlan& plan, uint8_t encodingKind, uint16_t part);

/// What the dialog finds for the chosen file (SourceDir) in the run record.
enum ResendFinding : uint8_t { ResendNoRun, ResendFileChanged, ResendRunFound };
struct ResendLookup {
  ResendFinding Finding = ResendNoRun;
  RunRecord Record;
  FileIdentity Identity;
};
/// Reads the file whole for its checksum only when the record names its path.
ResendLookup LookUpResend();

/// The program-wide values a resend writes with: recipient, subject, TO: line, UULINE,
/// file name and encoding as recorded.
void TakeRecordedValues(const RunRecord& record);

/// The encoding stage of a resend: the chosen parts of ResendChoice as KND1.MSG, ... (or
/// numbered on after the waiting series, AppendToWaitingSeries). Sets
/// RunState 6 (the file changed since it was checked) or 5 (a part cannot be written); the
/// folder stays as it was then. Once the parts stand, the run's record is added again with
/// the KND numbers written.
void ResendParts();

/// Start values: no resend chosen, none written.
void ResetResendState();

}  // namespace kandrel
