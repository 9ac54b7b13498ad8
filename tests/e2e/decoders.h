// What a recipient's side makes of the message files a run left in its import folder:
// Python's email package for MIME runs, uudeview for UUencoded ones, each run as its own
// process with a bounded time, and the files themselves read back part by part.
#pragma once

#include <string>
#include <vector>

#include "support/host_tools.h"

namespace kandrel::e2e {

using test_support::ReadHostFile;

/// One file a decoder wrote, or the reason it wrote none.
struct DecodedFile {
  std::string Name;
  std::string Bytes;
  std::string Failure;  // empty on success; else what went wrong and what the tool said
};

/// Host paths of KND1.MSG, KND2.MSG, ... in the folder, in part order, when the folder holds
/// exactly those files and nothing else; empty otherwise.
std::vector<std::string> MessageFiles(const std::string& folder);

/// The lines of a file, each without its CR LF; a last line without CR LF is kept too.
std::vector<std::string> LinesOf(const std::string& bytes);

/// Reads a MIME run (the parts in any order) through Python's email package into outFolder.
DecodedFile DecodeWithPythonEmail(const std::vector<std::string>& files,
                                  const std::string& outFolder);

/// Reads a UUencoded run through uudeview into outFolder, after giving each file the header
/// names the host sends it with (To:, Subject:).
DecodedFile DecodeWithUudeview(const std::vector<std::string>& files, const std::string& outFolder);

}  // namespace kandrel::e2e
