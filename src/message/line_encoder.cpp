#include "message/line_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "files/message_file.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "screen/notice_box.h"

namespace kandrel {

uint8_t InputBuffer[InputBufferSize];
uint16_t InputPos = 0;
uint16_t InputFill = 0;
bool RunStopped = false;

namespace {

constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The value 0 becomes the grave accent, not the blank, so that no line ends in blanks.
constexpr char UueAlphabet[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
constexpr char UueLengthBase = 32;

/// The longest line (74 characters with CR LF) and a group's worth of room.
constexpr int LineRoom = 80;

/// The two characters of every 12-bit value, as they lie in memory: half a group of three
/// bytes in one look-up.
struct PairTable {
  uint16_t Pairs[4096];
};

constexpr uint16_t PairOf(char first, char second) {
  auto low = static_cast<uint8_t>(std::endian::native == std::endian::little ? first : second);
  auto high = static_cast<uint8_t>(std::endian::native == std::endian::little ? second : first);
  return static_cast<uint16_t>(low | (high << 8));
}

constexpr PairTable MakePairTable(const char* alphabet) {
  PairTable table{};
  for (int value = 0; value < 4096; ++value) {
    table.Pairs[value] = PairOf(alphabet[value >> 6], alphabet[value & 63]);
  }
  return table;
}

constexpr PairTable Base64Pairs = MakePairTable(Base64Alphabet);
constexpr PairTable UuePairs = MakePairTable(UueAlphabet);

/// The bytes at `bytes` in reading order, the first one highest.
uint64_t LoadHighFirst(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  return word;
}

void StorePair(char* out, uint16_t pair) {
  std::memcpy(out, &pair, sizeof pair);
}

/// Moves the pending bytes to the front and appends the next chunk; false when the read
/// failed or brought fewer bytes than asked.
bool Refill(EncodeJob& job) {
  uint16_t pending = static_cast<uint16_t>(InputFill - InputPos);
  std::memmove(InputBuffer, InputBuffer + InputPos, pending);
  InputPos = pending;
  ShowProgress(job.TotalSize - SourceFileSize, job.TotalSize);
  if (!RunStopped && StopAsked()) {
    RunStopped = true;
  }
  uint16_t chunk =
      SourceFileSize > InputChunkSize ? InputChunkSize : static_cast<uint16_t>(SourceFileSize);
  SourceFileSize -= chunk;
  uint16_t read = ReadFile(job.InputFile, InputBuffer + InputPos, chunk);
  job.Checksum.Add(InputBuffer + InputPos, read);
  InputFill = static_cast<uint16_t>(InputPos + chunk);
  InputBuffer[InputFill] = 0;
  InputPos = 0;
  return LastIoResult == 0 && read == chunk;
}

/// Eight characters for the two groups of the six bytes at `bytes` (read as 8). Kept inline,
/// so that a full line's offsets stay fixed.
[[gnu::always_inline]] inline void EncodeTwoGroups(const uint8_t* bytes, const uint16_t* pair,
                                                   char* out) {
  uint64_t word = LoadHighFirst(bytes);
  StorePair(out, pair[word >> 52]);
  StorePair(out + 2, pair[(word >> 40) & 4095]);
  StorePair(out + 4, pair[(word >> 28) & 4095]);
  StorePair(out + 6, pair[(word >> 16) & 4095]);
}

/// A full line of `Bytes` bytes, a multiple of 3, as one straight run of look-ups: no loop,
/// no count to divide, every offset fixed.
template <int Bytes>
void EncodeFullLine(const uint8_t* bytes, const uint16_t* pair, char* out) {
  static_assert(Bytes % 3 == 0);
  [&]<int... Two>(std::integer_sequence<int, Two...>) {
    (EncodeTwoGroups(bytes + 6 * Two, pair, out + 8 * Two), ...);
  }
  (std::make_integer_sequence<int, Bytes / 6>{});
  if constexpr (Bytes % 6 != 0) {
    uint64_t word = LoadHighFirst(bytes + Bytes - 3);
    StorePair(out + Bytes / 3 * 4 - 4, pair[word >> 52]);
    StorePair(out + Bytes / 3 * 4 - 2, pair[(word >> 40) & 4095]);
  }
}

/// Four characters per group of three bytes, two or three for a last group of one or two;
/// returns the count of characters written. Reads up to 5 bytes behind the data, which the
/// input buffer always has room for.
int EncodeGroups(const uint8_t* bytes, int count, const char* alphabet, const PairTable& pairs,
                 char* out) {
  const int whole = count - count % 3;
  const uint16_t* pair = pairs.Pairs;
  char* next = out;
  int i = 0;
  // Two groups from one 8-byte load, the last two bytes of it unused.
  for (; i + 6 <= whole; i += 6) {
    uint64_t word = LoadHighFirst(bytes + i);
    StorePair(next, pair[word >> 52]);
    StorePair(next + 2, pair[(word >> 40) & 4095]);
    StorePair(next + 4, pair[(word >> 28) & 4095]);
    StorePair(next + 6, pair[(word >> 16) & 4095]);
    next += 8;
  }
  if (i < whole) {
    uint64_t word = LoadHighFirst(bytes + i);
    StorePair(next, pair[word >> 52]);
    StorePair(next + 2, pair[(word >> 40) & 4095]);
    next += 4;
  }
  const int rest = count - whole;
  if (rest > 0) {
    // Bytes beyond the data count as 0.
    uint32_t second = rest > 1 ? bytes[whole + 1] : 0;
    uint32_t group = (uint32_t{bytes[whole]} << 16) | (second << 8);
    next[0] = alphabet[group >> 18];
    next[1] = alphabet[(group >> 12) & 63];
    next += 2;
    if (rest > 1) {
      *next++ = alphabet[(group >> 6) & 63];
    }
  }
  return static_cast<int>(next - out);
}

}  // namespace

void EncodeLine(EncodeJob& job, int32_t& partBudget) {
  if (InputFill - InputPos <= RefillThreshold && SourceFileSize > 0 && !Refill(job)) {
    if (RunState == 0) {
      RunState = RunCannotReadFile;
      // A read that brought fewer bytes than listed met a file that shrank.
      if (LastIoResult != 0) {
        NoteFailure(RunCannotReadFile, SourceDir.View(), CauseDosError, LastIoResult);
      } else {
        NoteFailure(RunCannotReadFile, SourceDir.View(), CauseChangedWhileRead);
      }
    }
    partBudget = 0;
    return;
  }
  const uint8_t kind = EncodingKind;
  const int count = std::min<int>(InputFill - InputPos, LineTables.InBytes[kind]);
  const uint8_t* bytes = InputBuffer + InputPos;
  // A line that leaves room in the message buffer is encoded right into it; only one that
  // reaches a write-out goes through a line of its own.
  MessageFile& file = job.PartFile;
  char spare[LineRoom];
  const bool inPlace = file.Free > LineRoom;
  char* line = inPlace ? reinterpret_cast<char*>(file.Buffer + file.Fill) : spare;
  int length = 0;
  if (kind == EncBase64) {
    if (count == LineTables.InBytes[EncBase64]) {
      EncodeFullLine<LineTables.InBytes[EncBase64]>(bytes, Base64Pairs.Pairs, line);
      length = LineTables.CharsPerLine[EncBase64];
    } else {
      length = EncodeGroups(bytes, count, Base64Alphabet, Base64Pairs, line);
    }
  } else {
    line[0] = static_cast<char>(UueLengthBase + count);
    if (count == LineTables.InBytes[EncUue]) {
      EncodeFullLine<LineTables.InBytes[EncUue]>(bytes, UuePairs.Pairs, line + 1);
      length = 1 + LineTables.CharsPerLine[EncUue];
    } else {
      length = 1 + EncodeGroups(bytes, count, UueAlphabet, UuePairs, line + 1);
    }
  }
  InputPos = static_cast<uint16_t>(InputPos + count);
  const bool usedUp = InputPos == InputFill;
  if (usedUp && kind == EncBase64) {
    // Only a short last line can end in a partial group.
    if (length % 4 == 2) {
      line[length++] = '=';
      line[length++] = '=';
    } else if (length % 4 == 3) {
      line[length++] = '=';
    }
  }
  line[length] = '\r';
  line[length + 1] = '\n';
  if (inPlace) {
    file.Fill = static_cast<uint16_t>(file.Fill + length + 2);
    file.Free = static_cast<uint16_t>(file.Free - length - 2);
  } else {
    WriteMessageBytes(file, std::string_view(line, length + 2));
  }
  if (usedUp) {
    WriteMessageLine(job.PartFile, job.Trailer);
    partBudget = 0;
  } else {
    partBudget -= length + 2;
  }
}

void ResetEncoderState() {
  RunStopped = false;
  std::memset(InputBuffer, 0, sizeof InputBuffer);
  InputPos = 0;
  InputFill = 0;
}

}  // namespace kandrel
