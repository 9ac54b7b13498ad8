// MakeShortName on any name of up to 80 bytes: the result is a valid 8.3 name of the
// short-name characters, and making it short again changes nothing.

#include <cstddef>
#include <cstdint>

#include "files/data_file.h"
#include "fuzz_support.h"

namespace kandrel::fuzz {
namespace {

void CheckShortName(const ShortText<80>& name) {
  std::string_view text = name.View();
  Require(!text.empty() && text.size() <= 12, "a short name has 1 to 12 characters");
  size_t dot = text.find('.');
  Require(dot == std::string_view::npos || text.find('.', dot + 1) == std::string_view::npos,
          "a short name holds at most one dot");
  std::string_view base = text.substr(0, dot);
  Require(!base.empty() && base.size() <= 8, "the base has 1 to 8 characters");
  if (dot != std::string_view::npos) {
    Require(text.size() - dot - 1 <= 3, "the extension has at most 3 characters");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    Require(i == dot || IsShortNameChar(static_cast<unsigned char>(text[i])),
            "only short-name characters besides the dot");
  }
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel;
  using namespace kandrel::fuzz;
  ShortText<80> name(AsText(data, size));
  MakeShortName(name);
  CheckShortName(name);
  ShortText<80> again = name;
  MakeShortName(again);
  Require(again.View() == name.View(), "a short name stays as it is");
  return 0;
}
