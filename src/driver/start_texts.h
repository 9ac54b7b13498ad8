// What the process says on its standard streams, before the screen opens or after it is
// given back: the answers to --help and --version, and the start errors with their cause
// and the next step. UTF-8 here; InLocale turns them into the locale's character set.
#pragma once

#include <string>
#include <string_view>

namespace kandrel {

/// --help: the call, where the settings are read (the host folder of the program) and where
/// the README of the checkout stands.
std::string HelpText(std::string_view programFolder);
/// --version.
std::string VersionText();

/// A refused KANDREL_DRIVES, given the mount table's problem, with what to do about it.
std::string DrivesProblemText(std::string_view problem);
/// No drive of KANDREL_DRIVES holds the program's folder, so KANDREL.INI cannot be read.
std::string ProgramOnNoDriveText(std::string_view programFolder);
/// The terminal could not be taken, given the terminal's problem.
std::string TerminalProblemText(std::string_view problem);
/// Not exactly one argument: how many, and the call.
std::string ArgumentsProblemText(int argumentCount);

/// UTF-8 text in the locale's character set: as it is in a UTF-8 locale, else each
/// character through wcrtomb; where the locale has none, the letter without its accent or
/// "?" (broken UTF-8 too).
std::string InLocale(std::string_view utf8, bool utf8Locale);

}  // namespace kandrel
