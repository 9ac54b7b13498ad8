// The calls a commit makes, as strace logs them for the commit tests of the real binary:
// which calls are traced, each logged call with its place among the calls of its name (for
// strace's when=), and the commit's steps in the words of KeystoneSteps.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kandrel::test_support {

inline const std::string TracedCalls =
    "rename,renameat,renameat2,unlink,unlinkat,fsync,fdatasync,syncfs";

struct TracedCall {
  std::string Name;
  int Number = 0;    // the how-many-th call of this name
  std::string Step;  // "data", "folder", "place KND3.MSG", "remove KND51.MSG", ...
};

/// The calls of an strace log of one thread, in order.
inline std::vector<TracedCall> ReadTrace(const std::string& log) {
  static const std::regex call(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+-?\d+.*$)");
  static const std::regex quoted(R"xx("([^"]*)")xx");
  std::map<std::string, int> counts;
  std::vector<TracedCall> calls;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, call)) {
      continue;
    }
    TracedCall traced{match[1], ++counts[match[1]], ""};
    const std::string arguments = match[2];
    std::string last;  // the new name of a rename, the removed name
    for (std::sregex_iterator at(arguments.begin(), arguments.end(), quoted), end; at != end;
         ++at) {
      last = std::filesystem::path((*at)[1].str()).filename().string();
    }
    traced.Step = traced.Name == "syncfs"                                ? "data"
                  : traced.Name == "fsync" || traced.Name == "fdatasync" ? "folder"
                  : traced.Name.rfind("rename", 0) == 0                  ? "place " + last
                                                                         : "remove " + last;
    calls.push_back(traced);
  }
  return calls;
}

/// The commit's calls, from its data sync on.
inline std::vector<TracedCall> CommitCalls(const std::string& log) {
  std::vector<TracedCall> calls = ReadTrace(log);
  auto data = calls.begin();
  while (data != calls.end() && data->Step != "data") {
    ++data;
  }
  return {data, calls.end()};
}

/// The commit's steps, from its data sync up to the removal of its record; what comes after
/// is not the import folder's (the record of runs beside the settings).
inline std::vector<std::string> CommitSteps(const std::string& log) {
  std::vector<std::string> steps;
  for (const TracedCall& call : CommitCalls(log)) {
    steps.push_back(call.Step);
    if (call.Step == "remove KNDSERIE.$$$") {
      break;
    }
  }
  return steps;
}

/// The environment entry for a run under strace: a sanitizer build's leak check refuses to
/// run under ptrace.
inline std::string NoLeakCheckUnderTrace() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") +
         (options != nullptr && *options != 0 ? ":" : "") + "detect_leaks=0";
}

}  // namespace kandrel::test_support
