// The key decoder on terminal input cut into pieces, with silences between some of them.
// How the bytes between two silences are cut into Feed calls must not change the keys, and
// no key word is 0 (the BIOS's "no key").

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/keymap.h"

namespace kandrel::fuzz {
namespace {

using platform::keymap::KeyDecoder;

struct Piece {
  std::string Bytes;
  bool SilenceAfter = false;
};

void Append(std::vector<uint16_t>& keys, const std::vector<uint16_t>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
}

/// The pieces as given.
std::vector<uint16_t> DecodeInPieces(const std::vector<Piece>& pieces) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  for (const Piece& piece : pieces) {
    Append(keys, decoder.Feed(piece.Bytes));
    if (piece.SilenceAfter) {
      Append(keys, decoder.Silence());
    }
  }
  return keys;
}

/// The same input one byte at a time, with the same silences.
std::vector<uint16_t> DecodeByteByByte(const std::vector<Piece>& pieces) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  for (const Piece& piece : pieces) {
    for (char byte : piece.Bytes) {
      Append(keys, decoder.Feed(std::string_view(&byte, 1)));
    }
    if (piece.SilenceAfter) {
      Append(keys, decoder.Silence());
    }
  }
  return keys;
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel::fuzz;
  FuzzedDataProvider provider(data, size);
  std::vector<Piece> pieces;
  while (provider.remaining_bytes() > 0 && pieces.size() < 256) {
    Piece piece;
    piece.SilenceAfter = provider.ConsumeBool();
    piece.Bytes = provider.ConsumeRandomLengthString(64);
    pieces.push_back(std::move(piece));
  }
  std::vector<uint16_t> keys = DecodeInPieces(pieces);
  for (uint16_t key : keys) {
    Require(key != 0, "no key word is 0");
  }
  Require(keys == DecodeByteByByte(pieces), "the cut of the input does not change the keys");

  KeyDecoder decoder;
  for (const Piece& piece : pieces) {
    decoder.Feed(piece.Bytes);
  }
  decoder.Silence();
  decoder.Silence();
  Require(!decoder.Waiting(), "two silences leave nothing waiting");
  return 0;
}
