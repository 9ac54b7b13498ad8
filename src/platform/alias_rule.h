// The alias rule: which host names have a DOS long name, and the 8.3 alias a name gets among
// the aliases its folder has handed out already. Pure functions over names; the folder cache
// keeps what each folder has handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kandrel::platform::drives {

/// Eight characters, the dot and three.
constexpr size_t LongestAlias = 12;

/// a to z raised to A to Z; every other byte, code page 437 letters included, stays.
inline char UpperAsciiChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string UpperAscii(std::string_view text);
/// The bytes a DOS short name may hold.
bool IsShortNameByte(uint8_t c);
/// An upper-case name of a base of 1 to 8 and an optional extension of 1 to 3 short-name bytes.
bool IsValidShortName(std::string_view upper);
/// A code page 437 name without the bytes DOS long names cannot hold (00h-1Fh, " * / : < > ? \ |)
/// that does not end in a dot or a blank (DOS drops those, and would reach another name).
bool QualifiesAsLongName(std::string_view name);
/// The code page 437 long name of a host name; none when the name has no code page 437 form
/// or the form is not a long name.
std::optional<std::string> LongNameOfHostName(std::string_view hostName);

/// The alias rule with its folder's memory: `inexact` marks a name whose code page 437 form
/// lost characters, which never keeps its own name as alias; `nextNumber` (may be nullptr)
/// remembers where the numbers of each basis continue, so that a folder with thousands of
/// similar names stays cheap.
std::string AssignAlias(std::string_view name, bool inexact,
                        const std::function<bool(const std::string&)>& isTaken,
                        std::unordered_map<std::string, int>* nextNumber);
/// The alias a code page 437 name gets when `isTaken` says which aliases of the folder are
/// handed out already.
std::string MakeAlias(std::string_view name,
                      const std::function<bool(const std::string&)>& isTaken);

}  // namespace kandrel::platform::drives
