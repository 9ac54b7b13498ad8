// The line the terminal keeps after a run: what it wrote and where, that it was cancelled,
// or the error box's text with what the failure concerns and why.
#pragma once

#include <cstdint>
#include <string>

namespace kandrel {

/// The cause of the noted failure in German (code page 437): the DOS error, the check
/// that failed; empty when the note names no cause.
std::string FailureCauseText();

/// The line for the run as it ended (code page 437, no line end): RunState with the note of
/// its failure, else the series written, else the cancel.
std::string RunReportLine();

/// The line on the run record when it could not be written where it belongs (code page 437,
/// no line end); empty when it was written beside the program or no record was kept.
std::string RunRecordLine();

/// Writes the line to the console, below the banner, after any error box has closed.
void WriteRunReport();

}  // namespace kandrel
