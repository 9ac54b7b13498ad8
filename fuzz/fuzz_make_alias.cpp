// Alias generation for a folder of names: the input, split at LF, is the folder's names in
// the order they get their aliases. Every alias must be a valid upper-case 8.3 name that no
// earlier name of the folder holds.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "platform/alias_rule.h"

namespace kandrel::fuzz {
namespace {

namespace drives = platform::drives;

constexpr size_t MaxNames = 64;

bool IsAliasPart(std::string_view part, size_t longest) {
  if (part.empty() || part.size() > longest) {
    return false;
  }
  for (char c : part) {
    if (!drives::IsShortNameByte(static_cast<uint8_t>(c))) {
      return false;
    }
  }
  return true;
}

void CheckAlias(std::string_view name, const std::string& alias) {
  size_t dot = alias.find('.');
  Require(IsAliasPart(std::string_view(alias).substr(0, dot), 8),
          "an alias has a base of 1 to 8 short-name bytes");
  if (dot != std::string::npos) {
    Require(IsAliasPart(std::string_view(alias).substr(dot + 1), 3),
            "an alias has an extension of 1 to 3 short-name bytes");
  }
  if (alias.find('~') == std::string::npos) {
    Require(alias == drives::UpperAscii(name), "an alias without a number is the name itself");
  }
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel::fuzz;
  std::string_view input = AsText(data, size);
  std::set<std::string> taken;
  auto isTaken = [&taken](const std::string& alias) { return taken.count(alias) != 0; };
  for (size_t names = 0; names < MaxNames && !input.empty(); ++names) {
    size_t end = input.find('\n');
    std::string_view name = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (name.size() > 255) {
      name = name.substr(0, 255);
    }
    std::string alias = kandrel::platform::drives::MakeAlias(name, isTaken);
    CheckAlias(name, alias);
    Require(taken.insert(alias).second, "no two names of a folder share an alias");
  }
  return 0;
}
