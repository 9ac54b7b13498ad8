// A line of the run record KANDREL.LOG, and a list of parts as the resend box takes it. A line
// read as good must be written back to a line that reads as the same record; a list taken
// must name each part of 1 to the count once, in order, and a list refused must say why.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "message/part_resend.h"
#include "message/run_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel;
  using namespace kandrel::fuzz;
  const std::string_view text = AsText(data, size);

  RunRecord record;
  if (ParseRecordLine(text, record) == RecordGood) {
    const std::string line = FormatRecordLine(record);
    Require(line.find_first_of("\r\n") == std::string::npos, "a record is one line");
    RunRecord again;
    Require(ParseRecordLine(line, again) == RecordGood, "a written record reads as good");
    Require(again == record, "a written record reads as itself");
  }

  // The first byte chooses the count of parts, the rest is the list.
  if (size > 0) {
    const uint16_t count = static_cast<uint16_t>(1 + data[0] * 3);
    std::vector<uint16_t> parts;
    std::string fault;
    const bool taken = ParsePartList(text.substr(1), count, parts, fault);
    Require(taken == fault.empty(), "a list is taken without a fault or refused with one");
    Require(taken == !parts.empty(), "a list taken names parts");
    for (size_t i = 0; i < parts.size(); ++i) {
      Require(parts[i] >= 1 && parts[i] <= count, "parts lie within 1 to the count");
      Require(i == 0 || parts[i - 1] < parts[i], "parts come once each, in order");
    }
  }
  return 0;
}
