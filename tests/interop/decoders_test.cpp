// Runs of the encoding stage read back by the decoders a recipient uses: uudeview for
// UUencode and MIME, Python's email package for MIME. Each run is written on the headless
// machine into a temporary folder, given the header names the host sends it with, and must
// decode to the very bytes of the chosen file, under its whole name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "config/settings.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "message/part_writer.h"
#include "message/source_header.h"
#include "support/decoders.h"
#include "support/host_tools.h"
#include "support/program_folder.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "ui/file_picker.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

using test_support::DecodedFile;
using test_support::ReadHostFile;

/// A file name of the given length; 8 gives the classic TEST.ZIP.
std::string FileNameOfLength(int length) {
  if (length == 8) {
    return "TEST.ZIP";
  }
  const std::string stem =
      "Jahresbericht_2024-Anlagen_und_Belege_der_Abteilung_Nord-Sued_Fassung_vom_"
      "Maerz_endgueltig_0123456789";
  return stem.substr(0, static_cast<size_t>(length - 4)) + ".zip";
}

/// Where two byte strings part, for a readable failure instead of two dumps.
std::string Difference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
    ++at;
  }
  std::ostringstream text;
  text << "expected " << expected.size() << " bytes, decoded " << actual.size()
       << " bytes, first difference at offset " << at;
  return text.str();
}

/// "[n/N]" at the end of a subject line: n and N, or {0, 0}.
std::pair<int, int> PartOfSubject(const std::string& line) {
  size_t open = line.rfind('[');
  size_t slash = line.rfind('/');
  if (open == std::string::npos || slash == std::string::npos || slash < open ||
      line.back() != ']') {
    return {0, 0};
  }
  return {std::atoi(line.c_str() + open + 1), std::atoi(line.c_str() + slash + 1)};
}

struct RunCase {
  const char* Label;
  uint8_t Kind;
  int32_t Size;
  int32_t MaxSize;
  int NameLength;
  const char* ToLine;
  const char* UuLine;
  int ExpectedParts;  // 0: not fixed by the case
};

std::ostream& operator<<(std::ostream& out, const RunCase& run) {
  return out << run.Label;
}

const char* const LongUuLine =
    "Diese Zeile steht vor dem kodierten Teil und ist so lang, wie eine Zeile hier werden "
    "darf: sie zaehlt bei der Planung der Teile mit, belegt aber im ersten Teil kein Budget. "
    "Deshalb reichen die Daten schon frueher, als die reine Rechnung sagt; der Plan muss "
    "es wissen.";

// A cross-section: every size, every part size (and the low edge of each encoding), every
// name length, each UuLine form and the TO: line appear at least once; the sizes 53 to 55
// and 216 at the low Base64 edge, and the long UuLine, are the runs whose naive count
// announces a part that is never written. UUencode runs at the low edge stay single parts
// here: uudeview finds no encoded data in parts of a few lines (a part holds one line there)
// and gives up on such runs with "No Begin found", whoever wrote them, so they say nothing
// about the encoder.
const RunCase RunCases[] = {
    {"UuEmptyFile", EncUue, 0, 16000, 8, "", "", 1},
    {"UuOneByteAtLowEdge", EncUue, 1, 150, 27, "", "", 0},
    {"UuTwoBytesWithToLineAndFiletime", EncUue, 2, 60000, 40, "TO: Erika Muster @ 2:240/5",
     "$FILETIME", 1},
    {"UuThreeBytesLongName", EncUue, 3, 1500, 80, "", "", 1},
    {"UuFiftyThreeAtLowEdgeLowerCaseFiletime", EncUue, 53, 150, 8, "", "$filetime", 0},
    {"UuFiftyFourWithToLine", EncUue, 54, 16000, 27, "TO: bob@example.org", "", 1},
    {"UuFiftyFiveAtLowEdge", EncUue, 55, 150, 40, "", "", 0},
    {"UuSize2047", EncUue, 2047, 60000, 8, "", "", 1},
    {"UuSize2048Filetime", EncUue, 2048, 1500, 27, "", "$FILETIME", 0},
    {"UuSize2050WithToLine", EncUue, 2050, 1500, 40, "TO: Erika Muster", "", 0},
    {"UuSize4096OtherUuLine", EncUue, 4096, 1500, 80, "", "Hier kommt die Datei:", 0},
    {"UuSize100000ToLineAndFiletime", EncUue, 100000, 16000, 40, "TO: Erika Muster", "$FILETIME",
     0},
    {"UuSize300000At1500", EncUue, 300000, 1500, 8, "", "", 303},
    {"UuSize300000At60000OtherUuLine", EncUue, 300000, 60000, 80, "", "begin-Zeile folgt", 0},
    {"UuLongUuLineAnnouncesPartsWritten", EncUue, 1980, 1500, 8, "", LongUuLine, 2},
    {"Base64EmptyFile", EncBase64, 0, 16000, 27, "", "", 1},
    {"Base64OneByteAtLowEdge", EncBase64, 1, 200, 8, "", "", 0},
    {"Base64TwoBytesNameOf40", EncBase64, 2, 1500, 40, "", "", 1},
    {"Base64ThreeBytesLongName", EncBase64, 3, 60000, 80, "", "", 1},
    {"Base64FiftyThreeAtLowEdge", EncBase64, 53, 200, 8, "", "", 2},
    {"Base64FiftyFour", EncBase64, 54, 1500, 8, "", "", 1},
    {"Base64FiftyFiveAtLowEdge", EncBase64, 55, 200, 8, "", "", 2},
    {"Base64FiftyFiveLongName", EncBase64, 55, 16000, 80, "", "", 1},
    {"Base64TwoHundredSixteenAtLowEdge", EncBase64, 216, 200, 8, "", "", 3},
    {"Base64Size2047AtLowEdgeManyParts", EncBase64, 2047, 200, 27, "", "", 0},
    {"Base64Size2048", EncBase64, 2048, 60000, 8, "", "", 1},
    {"Base64Size2050NameOf27", EncBase64, 2050, 1500, 27, "", "", 0},
    {"Base64WithToLine", EncBase64, 4096, 1500, 27, "TO: bob@example.org", "", 0},
    {"Base64Size4096NameOf40", EncBase64, 4096, 16000, 40, "", "", 1},
    {"Base64Size100000At16000", EncBase64, 100000, 16000, 8, "", "", 9},
    {"Base64Size300000At1500LongName", EncBase64, 300000, 1500, 80, "", "", 0},
    {"Base64Size300000At60000", EncBase64, 300000, 60000, 40, "", "", 0},
    // Large runs at the common part sizes, each part checked against its bound.
    {"UuSize200000At1500", EncUue, 200000, 1500, 8, "", "", 0},
    {"UuSize1000000At16000WithToLine", EncUue, 1000000, 16000, 27, "TO: Erika Muster", "", 0},
    {"UuSize4000000At1500", EncUue, 4000000, 1500, 8, "", "", 0},
    {"UuSize4000000At16000", EncUue, 4000000, 16000, 40, "", "", 0},
    {"Base64Size200000At16000", EncBase64, 200000, 16000, 8, "", "", 0},
    {"Base64Size1000000At1500WithToLine", EncBase64, 1000000, 1500, 27, "TO: Erika Muster", "", 0},
    {"Base64Size4000000At1500", EncBase64, 4000000, 1500, 8, "", "", 0},
    {"Base64Size4000000At16000", EncBase64, 4000000, 16000, 80, "", "", 0},
};

/// Bytes of the header lines of a part of a run of several parts: up to the empty line after
/// the section line or the message/partial id.
size_t HeaderLength(const std::string& bytes, uint8_t kind) {
  size_t mark = bytes.find(kind == EncUue ? "\r\nsection " : "\r\n  id=\"");
  size_t end = mark == std::string::npos ? std::string::npos : bytes.find("\r\n\r\n", mark + 2);
  return end == std::string::npos ? 0 : end + 4;
}

/// Where part 1's preamble ends: after the "begin" line, or the empty line after the
/// Content-Disposition line.
size_t PreambleEnd(const std::string& bytes, uint8_t kind) {
  size_t mark = bytes.find(kind == EncUue ? "\r\nbegin 644 " : "\r\nContent-Disposition: ");
  size_t end = bytes.find(kind == EncUue ? "\r\n" : "\r\n\r\n", mark + 2);
  return end + (kind == EncUue ? 2 : 4);
}

/// The bound the README states: every part within MAXSIZE + the bytes by which its header
/// lines pass the reserve (the TO: line's allowance counted in the reserve), the last within
/// 200 bytes more. Returns the largest part's size against its bound, for the record.
std::string ExpectPartsWithinTheirBound(const std::vector<std::string>& files, const RunCase& run) {
  const int64_t reserve = (run.Kind == EncUue ? 80 : 114) +
                          (std::string(run.ToLine).empty() ? 0 : std::strlen(run.ToLine) + 4);
  int64_t largest = 0;
  int64_t largestBound = 0;
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string bytes = ReadHostFile(files[n]);
    const int64_t header = static_cast<int64_t>(HeaderLength(bytes, run.Kind));
    EXPECT_GT(header, 0) << "KND" << n + 1;
    int64_t bound = run.MaxSize + (header - reserve) + (n + 1 == files.size() ? 200 : 0);
    if (n == 0) {
      // The preamble cannot be split: where it alone passes the part budget, part 1 passes
      // its bound by as much.
      const int64_t preamble = static_cast<int64_t>(PreambleEnd(bytes, run.Kind)) - header;
      bound += std::max<int64_t>(0, preamble - (run.MaxSize - reserve));
    }
    EXPECT_LE(static_cast<int64_t>(bytes.size()), bound) << "KND" << n + 1;
    if (static_cast<int64_t>(bytes.size()) > largest) {
      largest = static_cast<int64_t>(bytes.size());
      largestBound = bound;
    }
  }
  return std::to_string(files.size()) + " parts, the largest " + std::to_string(largest) +
         " bytes against its bound of " + std::to_string(largestBound);
}

// The chosen file in K:\SRC, the automatic-import folder K:\AUTOEXEC, on the headless
// machine; the converted files and what the decoders write go to a folder of their own.
class DecodedRun : public ::testing::TestWithParam<RunCase> {
 protected:
  void SetUp() override {
    test_support::ResetEverything();
    platform::drives::DriveProperties properties;
    properties.HostFolder = drive_.Path();
    platform::drives::MountDrive('K', properties);
    const RunCase& run = GetParam();
    name_ = FileNameOfLength(run.NameLength);
    ASSERT_EQ(name_.size(), static_cast<size_t>(run.NameLength));
    data_ = test_support::RandomBytes(static_cast<size_t>(run.Size),
                                      run.Kind + static_cast<uint32_t>(run.Size));
    drive_.MakeFolder("AUTOEXEC");
    drive_.Write("SRC/" + name_, data_);
  }
  void TearDown() override { test_support::ResetEverything(); }

  std::string Work(const std::string& relative) const { return work_.Host(relative); }

  void Encode() {
    const RunCase& run = GetParam();
    MaxSize = run.MaxSize;
    AutoexecDir = "K:\\AUTOEXEC";
    UuLine = run.UuLine;
    Recipient = "Erika Muster";
    Subject = "Die Unterlagen - " + name_;
    ToLine = run.ToLine;
    SourceDir = "K:\\SRC\\" + name_;
    SourceFileName = name_;
    SourceFileSize = run.Size;
    SourceFileRealSize = run.Size;
    EncodingKind = run.Kind;
    EncodeFile();
    ASSERT_EQ(RunState, 0);
  }

  /// Checks that the folder holds KND1.MSG to KNDk.MSG and nothing else, each announcing its
  /// own number and the total k, and gives each file the host's header names. Returns the
  /// converted files in part order.
  std::vector<std::string> CollectAndConvert() {
    const std::vector<std::string> files = test_support::MessageFiles(drive_.Host("AUTOEXEC"));
    if (files.empty()) {
      ADD_FAILURE() << "the import folder holds other files than KND1.MSG to KNDk.MSG";
      return {};
    }
    for (size_t n = 1; n <= files.size(); ++n) {
      ExpectHostHeader(ReadHostFile(files[n - 1]), static_cast<int>(n),
                       static_cast<int>(files.size()));
    }
    return test_support::SentByHost(files, Work("mail"));
  }

  /// The header the host expects of an import file: the recipient's line, then the subject
  /// with "[n/N]" at its end.
  static void ExpectHostHeader(const std::string& bytes, int number, int total) {
    const std::string recipient = "Empfaenger: ";
    const std::string subject = "Betreff: ";
    size_t lineEnd = bytes.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos) << "KND" << number;
    ASSERT_EQ(bytes.compare(0, recipient.size(), recipient), 0) << "KND" << number;
    ASSERT_EQ(bytes.compare(lineEnd + 2, subject.size(), subject), 0) << "KND" << number;
    size_t subjectEnd = bytes.find("\r\n", lineEnd + 2);
    std::string subjectLine = bytes.substr(lineEnd + 2, subjectEnd - lineEnd - 2);
    EXPECT_EQ(PartOfSubject(subjectLine), std::make_pair(number, total))
        << "KND" << number << ": " << subjectLine;
  }

  /// The MIME run through Python's email package; expects, for a run of several parts, the
  /// total and an id read whole.
  DecodedFile PythonEmail(const std::vector<std::string>& files) {
    DecodedFile decoded = test_support::DecodeWithPythonEmail(files, Work("python"));
    if (files.size() > 1) {
      EXPECT_EQ(decoded.Total, std::to_string(files.size())) << decoded.Failure;
      EXPECT_TRUE(decoded.Id.size() > 14 && decoded.Id.ends_with("@Kandrel_v2.21"))
          << "id read as " << decoded.Id;
    }
    return decoded;
  }

  void ExpectDecoded(const DecodedFile& decoded, const char* by) {
    SCOPED_TRACE(by);
    EXPECT_EQ(decoded.Failure, "");
    EXPECT_EQ(decoded.Name, name_);
    EXPECT_TRUE(decoded.Bytes == data_) << Difference(data_, decoded.Bytes);
  }

  std::string name_;
  std::string data_;
  test_support::TempFolder drive_;
  test_support::TempFolder work_;
};

/// The same files in an order that is surely not the numeric one.
std::vector<std::string> Shuffled(std::vector<std::string> files) {
  if (files.size() < 2) {
    return files;
  }
  std::vector<std::string> ordered = files;
  std::shuffle(files.begin(), files.end(), std::mt19937(4711));
  if (files == ordered) {
    std::reverse(files.begin(), files.end());
  }
  return files;
}

TEST_P(DecodedRun, DecodersGiveBackTheFileByteForByte) {
  const RunCase& run = GetParam();
  ASSERT_NO_FATAL_FAILURE(Encode());
  std::vector<std::string> files = CollectAndConvert();
  ASSERT_FALSE(files.empty()) << "no message file written";
  if (run.ExpectedParts != 0) {
    EXPECT_EQ(files.size(), static_cast<size_t>(run.ExpectedParts));
  }
  if (files.size() > 1) {
    std::string record = ExpectPartsWithinTheirBound(files, run);
    RecordProperty("largest_part", record);
    std::cout << run.Label << ": " << record << "\n";
  }
  if (run.Kind == EncUue) {
    ExpectDecoded(test_support::DecodeWithUudeview(files, Work("in-order")),
                  "uudeview, files in numeric order");
    ExpectDecoded(test_support::DecodeWithUudeview(Shuffled(files), Work("shuffled")),
                  "uudeview, files shuffled");
  } else {
    ExpectDecoded(test_support::DecodeMimeWithUudeview(Shuffled(files), Work("uudeview")),
                  "uudeview");
    ExpectDecoded(PythonEmail(Shuffled(files)), "Python's email");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DecodedRun, ::testing::ValuesIn(RunCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.Label); });

}  // namespace
}  // namespace kandrel
