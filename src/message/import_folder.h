// What the import folder holds of earlier runs: the message files KND<n>.MSG that a run of a
// given number of parts would replace, the tail of a longer series it would remove, and the
// series that waits there to be imported, which a run may keep and number on from.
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

/// m of the series waiting in AutoexecDir: KND1.MSG to KND<m>.MSG stand there one after the
/// other (any case, files only); 0 when there is no KND1.MSG. Reads only the folder's listing.
uint32_t WaitingSeriesEnd();

/// Whether the run keeps the waiting series and numbers its own on after it (the send
/// dialog's answer), rather than replacing it; false at start.
extern bool AppendToWaitingSeries;
/// The KND number the run's first part takes: 1, or WaitingSeriesEnd() + 1 when appending.
uint32_t FirstNewNumber();

void ResetImportFolderState();

}  // namespace kandrel
