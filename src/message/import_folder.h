// What the import folder holds of earlier runs: the message files KND<n>.MSG that a run of a
// given number of parts would replace, and the tail of a longer series it would remove.
#pragma once

#include <cstdint>
#include <string_view>

namespace kandrel {

/// KND1.MSG to KND<partCount>.MSG that stand in AutoexecDir, and KND<partCount + 1>.MSG,
/// KND<partCount + 2>.MSG, ... as long as they follow one another: the files a run of
/// partCount parts replaces or removes. Reads only the folder's listing.
int64_t MessagesReplaced(int64_t partCount);

/// The n of a name "KND<n><extension>" in any case (n as a run writes it: 1 to 65535, without
/// leading zeros); 0 for any other name. The extension is given in upper case.
uint32_t SeriesNumber(std::string_view name, std::string_view extension);

}  // namespace kandrel
