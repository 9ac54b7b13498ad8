// Host-side helpers for tests that hand files to outside tools: whole files written and read
// back as bytes, and a tool run as its own process with a bounded time and its output kept.
#pragma once

#include <string>
#include <vector>

namespace kandrel::test_support {

/// The bytes of a host file; empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

/// Writes a host file with exactly these bytes; throws when it cannot.
void WriteHostFile(const std::string& path, const std::string& bytes);

/// Runs a tool under `timeout 60` with empty standard input and both outputs into the log;
/// returns its exit status (124 when the time ran out, -1 when it did not end normally).
int RunTool(const std::vector<std::string>& arguments, const std::string& log);

}  // namespace kandrel::test_support
