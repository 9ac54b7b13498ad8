// What a recipient's side makes of the message files of a run: uudeview for UUencoded and
// MIME runs, Python's email package for MIME runs, each run as its own process with a bounded
// time; the host's own step before sending; and the files themselves read back part by part.
#pragma once

#include <string>
#include <vector>

#include "support/host_tools.h"

namespace kandrel::test_support {

/// One file a decoder wrote, or the reason it wrote none.
struct DecodedFile {
  std::string Name;
  std::string Bytes;
  std::string Failure;  // empty on success; else what went wrong and what the tool said
  // What Python's email package read from a run of several parts; empty otherwise.
  std::string Total;
  std::string Id;
};

/// Host paths of KND1.MSG, KND2.MSG, ... in the folder, in part order, when the folder holds
/// exactly those files and nothing else; empty otherwise.
std::vector<std::string> MessageFiles(const std::string& folder);

/// The lines of a file, each without its CR LF; a last line without CR LF is kept too.
std::vector<std::string> LinesOf(const std::string& bytes);

/// What the host does before sending: the names of its import form's two header lines
/// become the mail's (To:, Subject:).
std::string AsSentByHost(std::string bytes);

/// Copies of the files, as the host sends them, in sentFolder (created); in the same order.
std::vector<std::string> SentByHost(const std::vector<std::string>& files,
                                    const std::string& sentFolder);

/// Reads the files, in the order given, through uudeview into outFolder (created); exactly
/// one file must come out.
DecodedFile DecodeWithUudeview(const std::vector<std::string>& files, const std::string& outFolder);

/// A MIME run through uudeview: a run of several parts comes back as the reassembled inner
/// message (in outFolder-partial), which a second pass decodes into outFolder.
DecodedFile DecodeMimeWithUudeview(const std::vector<std::string>& files,
                                   const std::string& outFolder);

/// Reads a MIME run (the parts in any order) through Python's email package into outFolder
/// (created); exactly one attachment must come out.
DecodedFile DecodeWithPythonEmail(const std::vector<std::string>& files,
                                  const std::string& outFolder);

}  // namespace kandrel::test_support
