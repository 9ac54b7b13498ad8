// The program's main job: the chosen file, encoded, written as the numbered message files
// KND1.MSG, KND2.MSG, ... into AutoexecDir, each with its header lines and as many body
// lines as the part budget allows. Several chosen files go out in one step, one series after
// the other, numbered on from one series to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "base/short_text.h"
#include "message/encode_job.h"
#include "message/part_series.h"

namespace kandrel {

/// The encoding stage: notice box, the chosen file (SourceDir) opened and checked against the
/// size the picker listed (SourceFileRealSize), the plan, the parts, the box closed again.
/// Sets RunState 6 (the file cannot be read whole, or its size changed), 9 (it is too big for
/// the format), 2 (no room for a body line) or 5 (a message file cannot be created or
/// written); a run that stops leaves no incomplete message file behind. With several files
/// (ChosenFiles) every file is checked and planned before the first part is written, all
/// series are written as temporary files and put in place together; a failure in any file
/// leaves the import folder as the run found it.
void EncodeFile();

/// Writes all parts of a planned job; sets RunState 5 or 6 when it has to stop. Once they
/// stand, the run is added to the run record.
void WriteMessageParts(EncodeJob& job);

/// Creates, fills and closes part job.PartNumber as the series' file `fileNumber`, reading
/// from the input where it stands; false, with RunState, when the run has to stop.
bool WritePart(EncodeJob& job, PartSeries& series, const FileIdentity& atStart, uint16_t fileNumber,
               int64_t& bytesWritten);

/// One file's series as the run wrote it.
struct WrittenFile {
  ShortText<255> Name;
  uint16_t First = 0;  // KND number of its part 1
  uint16_t Parts = 0;
};

/// What a run wrote once every part is complete: the message files and their bytes, from
/// KND<First>.MSG on, and the series of each file.
struct WrittenSeries {
  uint16_t Parts = 0;
  int64_t Bytes = 0;
  uint16_t First = 1;
  std::vector<WrittenFile> Files;
};
/// Empty until a run has written its whole series.
extern WrittenSeries SeriesWritten;

/// Start value: nothing written.
void ResetPartWriterState();

}  // namespace kandrel
