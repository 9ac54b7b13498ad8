// The line encoders: the chosen file read in chunks of 2048 bytes through one fixed buffer,
// turned into UUencode or Base64 body lines one line per call, each written to the message
// file of the part being written; the trailer follows the last line of the data.
#pragma once

#include <cstdint>

#include "message/encode_job.h"

namespace kandrel {

/// Room for 54 bytes carried over, one chunk of 2048 and the zero byte behind the data.
constexpr uint16_t InputBufferSize = 2560;
constexpr uint16_t InputChunkSize = 2048;
/// A refill comes once this many bytes or fewer are pending, for both encodings.
constexpr uint16_t RefillThreshold = 54;

extern uint8_t InputBuffer[InputBufferSize];
/// Index of the next byte not yet encoded.
extern uint16_t InputPos;
/// Count of valid bytes; InputBuffer[InputFill] holds 0 after every refill.
extern uint16_t InputFill;

/// Per EncodingKind (only EncUue and EncBase64 have entries): bytes of a full body line in
/// the message file with CR LF, input bytes of a full line, data characters of a full line.
struct LineTableSet {
  uint8_t LineLen[5];
  uint8_t InBytes[5];
  uint8_t CharsPerLine[5];
};
inline constexpr LineTableSet LineTables = {
    {0, 63, 0, 0, 74},
    {0, 45, 0, 0, 54},
    {0, 60, 0, 0, 72},
};

/// Encodes one line of the pending input (refilling first when 54 bytes or fewer are
/// pending), writes it to the job's PartFile and lowers partBudget by its length + 2; after
/// the last line of the data it writes the Trailer too and sets partBudget to 0. A read that
/// fails or brings fewer bytes than asked sets RunState 6 and partBudget 0 and writes nothing.
void EncodeLine(EncodeJob& job, int32_t& partBudget);

/// Set when the user stopped the run while it encoded (Escape, then J): the part being
/// written ends, no further part is begun, and the run's files are removed.
extern bool RunStopped;

/// Start values: empty buffer, InputPos and InputFill 0, not stopped.
void ResetEncoderState();

}  // namespace kandrel
