#include "driver/run_report.h"

#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/path_helpers.h"
#include "message/part_resend.h"
#include "message/part_series.h"
#include "message/part_writer.h"
#include "message/run_record.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace kandrel {
namespace {

constexpr std::string_view CancelledLine = "Abgebrochen, nichts geschrieben.";

std::string Grouped(int64_t value) {
  return GroupedNumber(value).ToString();
}

std::string DosErrorText(int64_t error) {
  switch (error) {
    case 2:
      return "Datei nicht gefunden";
    case 3:
      return "Pfad nicht gefunden";
    case 4:
      return "zu viele offene Dateien";
    case 5:
      return "Zugriff verweigert";
    case 6:
      return "ung\x81ltiges Handle";
    case 15:
      return "Laufwerk nicht vorhanden";
    case 101:
      return "Datentr\x84ger voll";
    case 103:
      // Both f are written as escapes because a plain f after \x94 would be read as a further hex
      // digit.
      return "Datei nicht ge\x94\x66\x66net";
    default:
      return "DOS-Fehler " + std::to_string(error);
  }
}

/// The settings line or value the failure concerns: "Zeile 5: COLOR=blue", "MAXSIZE=abc",
/// "MAXSIZE fehlt".
std::string SettingSubject() {
  const std::string key = RunFailure.Key.ToString();
  const std::string value = RunFailure.Subject.ToString();
  // With a line number, Subject holds the whole rejected line, so the key is not put in front
  // again.
  if (RunFailure.Line != 0) {
    return "Zeile " + std::to_string(RunFailure.Line) + ": " + value;
  }
  if (RunFailure.Cause == CauseValueMissing) {
    return key + " fehlt";
  }
  return key + "=" + value;
}

/// "KND1.MSG" for one message, "KND1.MSG bis KND8.MSG" for more.
std::string NumberRange(uint32_t first, uint32_t count) {
  std::string range = "KND" + std::to_string(first) + ".MSG";
  if (count > 1) {
    range += " bis KND" + std::to_string(first + count - 1) + ".MSG";
  }
  return range;
}

/// ", angeh\x84ngt an KND1.MSG bis KND8.MSG" when the run kept a waiting series and numbered
/// on after it; empty when it started at KND1.MSG.
std::string KeptSeries() {
  if (SeriesWritten.First <= 1) {
    return {};
  }
  return ", angeh\x84ngt an " + NumberRange(1, SeriesWritten.First - 1u);
}

/// Several files: how many, and each file's series by name.
std::string SeveralFilesLine(const std::string& folder) {
  const std::vector<WrittenFile>& files = SeriesWritten.Files;
  std::string line =
      Grouped(static_cast<int64_t>(files.size())) + " Dateien in " + Grouped(SeriesWritten.Parts) +
      " Nachrichten (" + Grouped(SeriesWritten.Bytes) + " Bytes) nach " + folder +
      " geschrieben: " + NumberRange(SeriesWritten.First, SeriesWritten.Parts) + " (";
  for (size_t k = 0; k < files.size(); ++k) {
    line += (k > 0 ? ", " : "") + files[k].Name.ToString() + ": " +
            NumberRange(files[k].First, files[k].Parts);
  }
  return line + ")" + KeptSeries() + ".";
}

/// Where a DOS path is on the host, in code page 437; "" when no drive holds it.
std::string HostPathText(const ShortText<255>& dosPath) {
  char path[256];
  dosPath.CopyZeroTerminated(path);
  return platform::cp437::FromUtf8Lossy(platform::dos::HostPathOf(path), '?');
}

/// The import folder as a user finds it on the host, with its DOS path beside it where the
/// settings named it so.
std::string ImportFolderText() {
  const ShortText<255> folder = AddBackslash(FullPath(AutoexecDir));
  const std::string host = HostPathText(folder);
  if (host.empty()) {
    return folder.ToString();
  }
  return AutoexecDirSet ? host + " (" + folder.ToString() + ")" : host;
}

/// The host path of a folder, without its closing "/", for a command to type.
std::string CommandPath(const std::string& hostFolder) {
  return hostFolder.size() > 1 && hostFolder.back() == '/'
             ? hostFolder.substr(0, hostFolder.size() - 1)
             : hostFolder;
}

/// No AUTOEXEC folder beside the program: what stands there instead and what to do.
std::string NoImportFolderLine(const std::string& message) {
  const std::string host = HostPathText(RunFailure.Subject);
  const std::string shown = host.empty() ? RunFailure.Subject.ToString() : host;
  std::string what;
  if (RunFailure.Number == 0) {
    what = CommandPath(shown) + " ist eine Datei, kein Ordner";
  } else if (RunFailure.Number == 5) {
    what = shown + " ist nicht zug\x84nglich (Zugriff verweigert)";
  } else {
    what = "der Ordner " + shown + " fehlt";
  }
  return message + ": " + what + ". Ordner anlegen (mkdir " + CommandPath(shown) +
         ") oder AUTOEXECDIR in KANDREL.INI setzen.";
}

/// A message file could not be made because the import folder takes no new names: the run's
/// own temporary names in it (a "$" in the name) or the folder itself were refused.
bool ImportFolderRefusedWrites() {
  if (RunFailure.Cause != CauseDosError || RunFailure.Number != 5) {
    return false;
  }
  const std::string folder = AddBackslash(FullPath(AutoexecDir)).ToString();
  const std::string subject = RunFailure.Subject.ToString();
  if (AutoexecDir.Empty() || !subject.starts_with(folder)) {
    return false;
  }
  const std::string rest = subject.substr(folder.size());
  return rest.empty() || rest.find('$') != std::string::npos;
}

std::string ReadOnlyImportFolderLine(const std::string& message) {
  const std::string host = HostPathText(AddBackslash(FullPath(AutoexecDir)));
  return message + ": in den Importordner " + ImportFolderText() +
         " darf nicht geschrieben werden (Zugriff verweigert). Schreibrecht geben (chmod u+w " +
         CommandPath(host.empty() ? AutoexecDir.ToString() : host) +
         ") oder AUTOEXECDIR auf einen anderen Ordner setzen.";
}

std::string SeriesLine() {
  const uint16_t parts = SeriesWritten.Parts;
  const std::string folder = ImportFolderText();
  if (SeriesWritten.Files.size() > 1) {
    return SeveralFilesLine(folder);
  }
  return Grouped(parts) + (parts == 1 ? " Nachricht (" : " Nachrichten (") +
         Grouped(SeriesWritten.Bytes) + " Bytes) nach " + folder +
         " geschrieben: " + NumberRange(SeriesWritten.First, parts) + KeptSeries() + ".";
}

/// "2 von 9 Teilen erneut geschrieben: KND1.MSG bis KND2.MSG", and the waiting series kept.
std::string ResentLine() {
  std::string line =
      std::to_string(SeriesResent.Parts) + " von " + std::to_string(SeriesResent.Of) +
      " Teilen erneut geschrieben: " + NumberRange(SeriesResent.First, SeriesResent.Parts);
  if (SeriesResent.First > 1) {
    line += ", angeh\x84ngt an " + NumberRange(1, SeriesResent.First - 1u);
  }
  return line;
}

std::string FailureLine() {
  std::string line(RunStateMessage(RunState));
  if (RunFailure.Code != RunState) {
    return line + ".";
  }
  if (RunFailure.Cause == CauseNoImportFolder) {
    return NoImportFolderLine(line);
  }
  if (RunState == RunCannotCreateMessage && ImportFolderRefusedWrites()) {
    return ReadOnlyImportFolderLine(line);
  }
  std::string subject = RunFailure.Key.Empty() ? RunFailure.Subject.ToString() : SettingSubject();
  std::string cause = FailureCauseText();
  if (!subject.empty()) {
    line += ": " + subject;
  }
  if (!cause.empty()) {
    line += subject.empty() ? ": " + cause : " (" + cause + ")";
  }
  return line + ".";
}

}  // namespace

std::string FailureCauseText() {
  switch (RunFailure.Cause) {
    case CauseDosError:
      return DosErrorText(RunFailure.Number);
    case CauseChangedWhileRead:
      return "Datei wurde w\x84hrend des Kodierens ge\x84ndert";
    case CauseImportFolderInUse:
      return "Importordner wird von einem anderen Lauf benutzt";
    case CauseChosenFileIsTarget:
      return "die Datei w\x81rde durch diesen Lauf ersetzt oder entfernt";
    case CauseNameTooLong:
      return "Pfad zu lang";
    case CauseNotADirectory:
      return "kein Verzeichnis";
    case CauseUnknownKey:
      return "unbekannter Schl\x81ssel";
    case CauseBadMimeEntry:
      return "MIME-Eintrag ohne Endung oder ohne \"=\"";
    case CauseNoRoomForLine:
      return "Teilgr\x94\xE1"
             "e zu klein, mindestens " +
             Grouped(RunFailure.Number);
    case CauseTooManyParts:
      return Grouped(RunFailure.Number) + " Teile, h\x94\x63hstens 65535";
    case CauseSeriesUnplaced:
      return DosErrorText(RunFailure.Number) +
             "; keine Serie im Ordner importierbar, der n\x84"
             "chste Lauf r\x84umt sie weg";
    case CauseFileTooBig:
      return Grouped(RunFailure.Number) + " Bytes, h\x94\x63hstens 2.147.483.647";
    case CauseWaitingSeriesChanged:
      return "die wartenden Nachrichten haben sich ge\x84ndert";
    default:
      return {};
  }
}

/// " Reste eines abgebrochenen Versands entfernt: 37 Dateien." when this run cleared them.
std::string MendedLine() {
  if (MendedFiles == 0) {
    return {};
  }
  return " Reste eines abgebrochenen Versands entfernt: " + Grouped(MendedFiles) +
         (MendedFiles == 1 ? " Datei." : " Dateien.");
}

std::string RunReportLine() {
  if (RunState != 0) {
    return FailureLine() + MendedLine();
  }
  if (SeriesResent.Parts > 0) {
    return ResentLine() + MendedLine();
  }
  if (SeriesWritten.Parts > 0) {
    return SeriesLine() + MendedLine();
  }
  return std::string(CancelledLine);
}

std::string RunRecordLine() {
  const RecordOutcome& outcome = RunRecordOutcome;
  if (!outcome.Tried) {
    return {};
  }
  const std::string path = outcome.Path.ToString();
  const std::string cause = DosErrorText(outcome.Error);
  if (!outcome.Written) {
    return "Versandprotokoll nicht geschrieben: " + path + " (" + cause + ").";
  }
  if (outcome.FellBack) {
    return "Versandprotokoll in " + path + " (Programmordner: " + cause + ").";
  }
  return {};
}

void WriteRunReport() {
  platform::pc::ConsoleWrite(RunReportLine() + "\r\n");
  if (std::string record = RunRecordLine(); !record.empty()) {
    platform::pc::ConsoleWrite(record + "\r\n");
  }
}

}  // namespace kandrel
