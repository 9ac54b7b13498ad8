// The program's main job: the chosen file, encoded, written as the numbered message files
// KND1.MSG, KND2.MSG, ... into AutoexecDir, each with its header lines and as many body
// lines as the part budget allows.
#pragma once

#include "message/encode_job.h"
#include "message/part_series.h"

namespace kandrel {

/// The encoding stage: notice box, the chosen file (SourceDir) opened and checked against the
/// size the picker listed (SourceFileRealSize), the plan, the parts, the box closed again.
/// Sets RunState 6 (the file cannot be read whole, or its size changed), 9 (it is too big for
/// the format), 2 (no room for a body line) or 5 (a message file cannot be created or
/// written); a run that stops leaves no incomplete message file behind.
void EncodeFile();

/// Writes all parts of a planned job; sets RunState 5 or 6 when it has to stop. Once they
/// stand, the run is added to the run record.
void WriteMessageParts(EncodeJob& job);

/// Creates, fills and closes part job.PartNumber as the series' file `fileNumber`, reading
/// from the input where it stands; false, with RunState, when the run has to stop.
bool WritePart(EncodeJob& job, PartSeries& series, const FileIdentity& atStart, uint16_t fileNumber,
               int64_t& bytesWritten);

/// What a run wrote once every part is complete: the message files and their bytes.
struct WrittenSeries {
  uint16_t Parts = 0;
  int64_t Bytes = 0;
};
/// Empty until a run has written its whole series.
extern WrittenSeries SeriesWritten;

/// Start value: nothing written.
void ResetPartWriterState();

}  // namespace kandrel
