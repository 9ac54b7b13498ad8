/*
 * Checks that ContentChecksum gives a value that depends on the bytes and their number, but not on
 * how the calls to Add cut them. Both tests go through ChecksumInPieces, which feeds a string to a
 * fresh sum.
 */
#include "message/content_checksum.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/random_bytes.h"

namespace kandrel {
namespace {

uint64_t ChecksumInPieces(const std::string& bytes, size_t piece) {
  ContentChecksum sum;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    // The last piece may be shorter: 10007 bytes in pieces of 2048 end with one of 1815.
    size_t count = std::min(piece, bytes.size() - at);
    sum.Add(reinterpret_cast<const uint8_t*>(bytes.data() + at), count);
  }
  return sum.Value();
}

TEST(ContentChecksumTest, TheSameBytesGiveTheSameValueHoweverTheyAreCut) {
  const std::string bytes = test_support::RandomBytes(10007, 7);
  const uint64_t whole = ChecksumInPieces(bytes, bytes.size());
  for (size_t piece : {1u, 3u, 7u, 8u, 9u, 2048u, 4093u}) {
    EXPECT_EQ(ChecksumInPieces(bytes, piece), whole) << "pieces of " << piece;
  }
}

TEST(ContentChecksumTest, EveryOneByteChangeAndEveryLengthGivesAnotherValue) {
  const std::string bytes = test_support::RandomBytes(257, 3);
  std::set<uint64_t> values;
  values.insert(ChecksumInPieces(bytes, 64));
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    // Flips a single bit, bit 0 for byte 0, bit 1 for byte 1 and so on; 257 changes and the
    // original must give 258 values.
    changed[i] = static_cast<char>(changed[i] ^ (1 << (i % 8)));
    values.insert(ChecksumInPieces(changed, 64));
  }
  EXPECT_EQ(values.size(), bytes.size() + 1);
  // Zero bytes added at the end are no change a checksum of the words alone would see.
  std::set<uint64_t> lengths;
  for (size_t length = 0; length <= 17; ++length) {
    lengths.insert(ChecksumInPieces(std::string(length, '\0'), 5));
  }
  EXPECT_EQ(lengths.size(), 18u);
}

}  // namespace
}  // namespace kandrel
