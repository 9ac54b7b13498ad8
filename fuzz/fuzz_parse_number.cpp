// ParseNumber on any text of up to 255 bytes. A decimal text of at most nine characters must
// come back as its value, and the value, written out again, must parse to itself.

#include <cstddef>
#include <cstdint>

#include "base/text_helpers.h"
#include "fuzz_support.h"

namespace kandrel::fuzz {
namespace {

bool IsPlainDecimal(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

int64_t DecimalValue(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel;
  using namespace kandrel::fuzz;
  ShortText<255> text(AsText(data, size));
  int32_t value = ParseNumber(text);

  std::string_view counted = text.View();
  if (counted.size() > 9) {
    counted.remove_prefix(counted.size() - 9);
  }
  if (IsPlainDecimal(counted)) {
    Require(value == DecimalValue(counted), "digits parse to their decimal value");
  }
  ShortText<255> written = NumberToText(value, 1);
  if (written.Size() <= 9) {
    Require(ParseNumber(written) == value, "a written value parses to itself");
  }
  return 0;
}
