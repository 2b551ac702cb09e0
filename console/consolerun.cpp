// The whole console run: command line, help screen, log file, reading and
// echoing the script, locating the database by its name and the export loop.
#include "console/consolerun.h"

#include "delib/definitionreaders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <array>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "console/commandline.h"
#include "delib/discovery.h"
#include "common/environment.h"
#include "common/errors.h"
#include "export/core/exportoptions.h"
#include "export/core/exportrun.h"
#include "export/core/formoutput.h"
#include "export/core/tableentry.h"
#include "common/genutils.h"
#include "common/inifile.h"
#include "delib/inspection.h"
#include "console/outputkeys.h"
#include "common/platform.h"
#include "console/progressline.h"
#include "delib/settings.h"
#include "export/formats/sqlwriter.h"
#include "console/terminal.h"

#ifndef VELDRUNE_VERSION
#define VELDRUNE_VERSION "unknown"
#endif

namespace {

const char* const kLogFileName = "VeldruneCL.log";
#ifdef _WIN32
const char* const kDefaultOutputPath = "c:\\temp\\";
#else
const char* const kDefaultOutputPath = "/tmp/";
#endif

// What the script asks for.
struct RunSettings {
  std::string DatabaseFolder;
  std::string SearchFolder;  // DatabaseFolder, from the start folder when relative
  std::string DatabaseName;
  char DateCode = 'B';
  std::string OutputFolder;
  std::string TextQualifierText;
  char Delimiter = ',';
  std::string FileType;
  std::string NullText;
  std::string NullNumberText;
  std::vector<std::string> TableEntries;  // key "=" value, in file order
  TOutputKeys Keys;                       // the optional keys of lossless output
};

// A folder text that does not start at a root or a drive.
bool IsRelative(const std::string& path) {
  if (path.empty()) return false;
#ifdef _WIN32
  return !(path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':'));
#else
  return path[0] != '/';
#endif
}

// `path` taken from `base` when it is relative. A relative folder in a script
// means the folder where the program was started, even after the run has made
// the database folder current.
std::string FromFolder(const std::string& base, const std::string& path) {
  return IsRelative(path) ? AddBackslash(base) + path : path;
}

bool IsHelpSwitch(const std::string& arg) {
  return UpperAZ(arg) == "/H" || arg == "/?";
}

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// "yyyy/mm/dd hh:mm" with the user's date and time separators.
std::string ProcessedStamp() {
  const plat::DateTime t = plat::Now();
  char year[16];
  std::snprintf(year, sizeof year, "%04d", t.Year);
  const char ds = plat::DateSeparator();
  const char ts = plat::TimeSeparator();
  return std::string(year) + ds + TwoDigits(t.Month) + ds + TwoDigits(t.Day) + " " + TwoDigits(t.Hour) + ts +
         TwoDigits(t.Minute);
}

void ShowHelp(const std::string& logFolder, std::istream& in, std::ostream& out) {
  static const char* const kLines[] = {
      "VeldruneCL Help",
      "===============",
      "",
      "Invoke: VeldruneCL <scriptname>",
      "e.g. VeldruneCL script.vdr",
      "",
      "Script Format:",
      "[Database]",
      "path=<database path>",
      "name=<database name>",
      "",
      "[Output]",
      "Dates={British|American|Metric} ;default British",
      "Path=<Output Path>",
      "Text=<Text Qualifier>           ;default none",
      "Delimiter=<Delimiter Character> ;default comma",
      "FileType=<File Type Characters> ;default csv",
      "Null=<null replacement string>  ;default ~~~",
      "NullNumber={0|Blank}            ;default 0",
      "",
      "[Tables]",
      "<Table Name>={All|Live|Deleted} ;default Live",
      "",
      "See log file information in: ",
  };
  for (const char* line : kLines) out << line << '\n';
  out << "    " << logFolder << kLogFileName << '\n';
  out << '\n';
  out << "Press Enter";
  out.flush();
  // Waits for Enter; standard input at its end goes on at once.
  std::string answer;
  std::getline(in, answer);
}

// Why the script `name` gave no section: it is missing, a folder, unreadable,
// empty, UTF-16 without a byte order mark, or text without a [section] line.
std::string WhyNoScript(const std::string& name, bool lookedBesideProgram) {
  const std::string script = "the script " + name;
  if (plat::IsFolder(name)) return script + " is a folder";
  std::ifstream in(plat::FsPath(name), std::ios::binary);
  if (!in) {
    if (!plat::FileExists(name)) {
      return script + " does not exist" +
             (lookedBesideProgram ? std::string(" (a script named without a folder is looked for beside the "
                                                "program, not in the current folder)")
                                  : std::string());
    }
    return script + " cannot be read";
  }
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return script + " is empty";
  if (head.find('\0') != std::string::npos)
    return script + " holds NUL bytes: UTF-16 text without a byte order mark? Save it as UTF-8 or ANSI text";
  return script + " has no [Database] section: it holds no section line at all";
}

// The system's words for an error code, starting with a small letter.
std::string SystemReason(int code) {
  std::string text = std::system_category().message(code);
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text.empty() ? "system error " + std::to_string(code) : text;
}

// The definition file of the form of `entry`, for a message.
std::string NoFieldsFile(TDEInfoRec& db, const std::string& entry, const ExportOptions& options) {
  const TFormRec* form = FindFormFor(db, TableName(entry), options);
  if (form == nullptr) return std::string();
  try {
    return DefinitionPath(*form);
  } catch (const std::exception&) {
    return std::string();
  }
}

class ConsoleRun {
 public:
  ConsoleRun(std::ostream& log, std::ostream& out, std::ostream& err) : log_(log), out_(out), err_(err) {}

  // The run after start-up: script, locating, export loop. Returns the exit
  // status of a run that ended normally; errors of the export loop escape.
  int Run(const std::string& scriptName) {
    if (!ReadScript(scriptName)) {
      Line("Error reading script.");
      return kExitIncomplete;
    }
    std::string dictionaryFile;
    try {
      dictionaryFile = LocateDatabase();
    } catch (const std::exception& e) {
      // The log keeps its one line; the person or job that ran us learns which
      // dictionary is damaged and how.
      Line("Error locating database.");
      err_ << "Error locating database: " << ProblemText(e) << '\n';
      return kExitIncomplete;
    }
    if (dictionaryFile.empty()) {
      Line("Error locating database.");
      return kExitIncomplete;
    }
    return ExportTables(dictionaryFile);
  }

 private:
  void Line(const std::string& text) {
    log_ << text << '\n';
    log_.flush();
  }

  // Reads and echoes the script; true when it is usable.
  bool ReadScript(std::string scriptName) {
    bool usable = true;
    settings_ = RunSettings();
    const bool bare = scriptName.find(PathDelim) == std::string::npos;
    if (bare) scriptName = Environment.ProgramPath + scriptName;
    Line("Script: " + scriptName);
    const std::string startFolder = plat::GetCurrentFolder();

    TIniFile script(scriptName);
    if (script.ReadSections().empty()) {
      Line("Script contains no useful information.");
      // The log keeps the original's line; the person learns which file was read and why.
      err_ << "Error: " << WhyNoScript(scriptName, bare) << '\n';
      return false;
    }

    settings_.DatabaseFolder = AddBackslash(script.ReadString("Database", "Path", ""));
    if (!settings_.DatabaseFolder.empty()) {
      // A folder that cannot be entered is not reported here: the folder text
      // is kept unchanged, the search then finds no dictionary in it and the
      // run ends with "Error locating database.".
      plat::SetCurrentFolder(settings_.DatabaseFolder);
    }
    settings_.SearchFolder = FromFolder(startFolder, settings_.DatabaseFolder);
    Line("Database Path: " + settings_.DatabaseFolder);
    if (settings_.DatabaseFolder.empty()) {
      Line("Error: Database Path is null.");
      usable = false;
    }

    settings_.DatabaseName = script.ReadString("Database", "Name", "");
    Line("Database Name: " + settings_.DatabaseName);
    if (settings_.DatabaseName.empty()) {
      Line("Database Name is null.");
      usable = false;
    }

    const std::string dates = script.ReadString("Output", "Dates", "British");
    settings_.DateCode = FirstCharOr(UpperAZ(dates), 'B');
    Line(IsIsoDates(dates) ? std::string("Dates: ISO") : std::string("Dates: ") + settings_.DateCode);
    settings_.OutputFolder = AddBackslash(script.ReadString("Output", "Path", kDefaultOutputPath));
    Line("Output Path: " + settings_.OutputFolder);
    settings_.OutputFolder = FromFolder(startFolder, settings_.OutputFolder);
    settings_.TextQualifierText = script.ReadString("Output", "TextQualifier", "");
    Line("Text Qualifier: " + settings_.TextQualifierText);
    settings_.Delimiter = FirstCharOr(script.ReadString("Output", "Delimiter", ","), ',');
    Line(std::string("Delimiter: ") + settings_.Delimiter);
    settings_.FileType = script.ReadString("Output", "FileType", "csv");
    Line("File Type: " + settings_.FileType);
    settings_.NullText = script.ReadString("Output", "Null", "~~~");
    Line("Null String: " + settings_.NullText);
    settings_.NullNumberText = script.ReadString("Output", "NullNumber", "0");
    Line("Null Number: " + settings_.NullNumberText);
    std::vector<std::string> keyLines, keyErrors;
    if (!ReadOutputKeys(script, settings_.Delimiter, settings_.Keys, keyLines, keyErrors)) usable = false;
    for (const std::string& line : keyLines) Line(line);
    for (const std::string& line : keyErrors) {
      Line(line);
      err_ << line << '\n';
    }

    for (const auto& [key, value] : script.ReadSectionValues("Tables"))
      settings_.TableEntries.push_back(key + "=" + value);
    return usable;
  }

  // Whether the name stored in `db` is the script's `wanted` (a-z upper-cased):
  // as stored, or, when the script is UTF-8 (Encoding or an SQL format given),
  // also converted from the code page.
  bool NameMatches(const TDEInfoRec& db, const std::string& stored, const std::string& wanted) const {
    if (UpperAZ(stored) == wanted) return true;
    if (!settings_.Keys.NamesAreUtf8()) return false;
    const int page = EffectiveCodePage(settings_.Keys.CodePage, db.Version());
    return UpperAZ(TCodePageConverter(page).ToUtf8(stored)) == wanted;
  }

  // The file name of the first dictionary in the database folder whose
  // database name equals the script's (a-z compared without case); empty
  // when none does. Errors reading a candidate pass to the caller.
  std::string LocateDatabase() {
    const std::string wanted = UpperAZ(settings_.DatabaseName);
    for (const std::string& candidate : plat::ListFolder(settings_.SearchFolder, kDictionaryPattern)) {
      TDEInfoRec db;
      db.SetDatabasePath(settings_.SearchFolder);
      db.SetDictionaryFile(candidate);
      db.Reload();
      if (NameMatches(db, db.DatabaseName(), wanted)) return candidate;
    }
    return std::string();
  }

  int ExportTables(const std::string& dictionaryFile) {
    TDEInfoRec db;
    db.SetDatabasePath(settings_.SearchFolder);
    db.SetDictionaryFile(dictionaryFile);
    db.Reload();

    ExportOptions options;
    options.OutputFolder = settings_.OutputFolder;
    options.FileType = settings_.FileType;
    options.StoredDateOrder = DateOrder(db);
    options.OutputDates = settings_.DateCode;
    options.Delimiter = settings_.Delimiter;
    options.TextQualifier = std::string(1, FirstCharOr(settings_.TextQualifierText, '"'));
    options.NullNumber = settings_.NullNumberText == "0" ? TNullNumber::Zero : TNullNumber::Blank;
    ApplyOutputKeys(settings_.Keys, options);

    // An error ends the run (and removes the SQL formats' one output); the
    // names of the script may be the stored ones.
    TExportRunPolicy policy;
    policy.OnError = TErrorPolicy::EndRun;
    policy.TakeStoredNames = true;
    TEntryLines lines(*this, db, options);
    const TExportReport report = RunExport(db, options, settings_.TableEntries, log_, lines, policy);
    const TRunOutput& output = report.Output;
    switch (output.Failure) {
      case TRunOutput::TFailure::Unavailable:
        Line(output.Problem);
        err_ << "Error: " << output.Problem << '\n';
        return kExitIncomplete;
      case TRunOutput::TFailure::Refused:
        err_ << "Error: " << output.Refusal << ": nothing exported\n";
        return kExitIncomplete;
      case TRunOutput::TFailure::NotCreated:
        plat::ShowErrorMessage("IO Error: " + std::to_string(output.IOErrorCode));
        try {
          std::rethrow_exception(output.Exception);
        } catch (const std::exception& e) {
          err_ << "Error: " << ProblemText(e) << '\n';
        }
        return kExitIncomplete;
      case TRunOutput::TFailure::None:
      case TRunOutput::TFailure::Abandoned:  // the console asks for no cancel, and an error ends the run
        break;
    }
    return lines.Status();
  }

  // What the console writes of each entry of the run: its log lines, its
  // messages and warnings on standard error, and for a person at a terminal
  // the progress and summary lines.
  class TEntryLines : public TExportRunSink {
   public:
    TEntryLines(ConsoleRun& run, TDEInfoRec& db, const ExportOptions& options)
        : run_(run),
          db_(db),
          options_(options),
          // For a person at a terminal only: never in the log, never in a redirected stream.
          progress_(run.out_, run.err_, IsTerminal(TStandardStream::Error), IsTerminal(TStandardStream::Output)) {}

    // kExitDone, or kExitIncomplete when an entry was not done in full.
    int Status() const { return status_; }

    void EntryStarting(size_t, const std::string& given) override {
      run_.Line("Exporting Table: " + given);
      // Windows does not allow some characters in a file name: they are left
      // out of the output file's name, as '/' is, and the log says so.
      const std::string table = TableName(given);
      if (options_.Format == TOutputFormat::Csv && OutputNameLeavesOut(table))
        run_.Line("Output file: " + OutputName(table) + "." + options_.FileType +
                  " (the characters \" * ? : < > | are left out of file names on Windows)");
    }

    std::function<bool(long long, long long)> FormStarting(size_t, const std::string& entry) override {
      return progress_.Start(TableName(entry));
    }

    void EntryDone(size_t, const TEntryOutcome& outcome) override {
      if (!outcome.Error.empty()) {
        progress_.Clear();
        return;
      }
      if (outcome.Checked) {
        // Two entries for one SQL table: an exact repeat is written once, another entry is refused.
        if (outcome.Result.Status == ExportStatus::Refused) {
          run_.err_ << "Error: " << outcome.Result.Refusal << '\n';
          status_ = kExitIncomplete;
        }
        return;
      }
      const std::string& entry = outcome.Entry;
      const ExportResult& result = outcome.Result;
      const bool sql = options_.Format != TOutputFormat::Csv;
      if (sql) {
        // The summary names the file the table went into.
        ExportResult written = result;
        written.OutputPath = outcome.OutputFile;
        // A workbook's summary names every sheet of the form.
        std::vector<std::string> sheets;
        if (options_.Format == TOutputFormat::Xlsx && outcome.HasSqlReport) {
          sheets.push_back(outcome.SqlReport.Table);
          sheets.insert(sheets.end(), outcome.SqlReport.Continued.begin(), outcome.SqlReport.Continued.end());
        }
        progress_.Finish(TableName(entry), written, outcome.SqlReport.Table, sheets);
      } else {
        progress_.Finish(TableName(entry), result);
      }
      run_.log_.flush();
      if (options_.Format == TOutputFormat::Xlsx) {
        if (outcome.HasSqlReport) run_.ReportSheets(outcome.SqlReport, result);
      } else {
        if (outcome.HasSqlReport && outcome.SqlReport.Table != outcome.SqlReport.FormName)
          run_.Line("Table name: " + outcome.SqlReport.FormName + " written as " + outcome.SqlReport.Table);
        if (outcome.HasSqlReport) run_.ReportValues(outcome.SqlReport, options_.Format);
      }
      if (result.ValuesKeptAsStored > 0 && options_.Format != TOutputFormat::Xlsx) {
        run_.err_ << "Warning: " << TableName(entry) << ": " << CountOf(result.ValuesKeptAsStored, "value")
                  << " kept as stored (a date that cannot be read or names no real day, a day count outside the "
                     "years 1 to 9999, a time outside 00:00:00 to 23:59:59, a number that is not finite or an 8-byte "
                     "integer beyond the 64-bit range)\n";
        run_.Line("Values kept as stored: " + std::to_string(result.ValuesKeptAsStored));
      }
      // Every warning by field, on standard error alone: the log keeps its counts per table.
      const std::string table = outcome.HasSqlReport ? outcome.SqlReport.Table : TableName(entry);
      for (const std::string& text : FieldWarnings(table, result, options_.Format == TOutputFormat::Xlsx))
        run_.err_ << "Warning: " << text << '\n';
      // The table's last log line.
      if (result.DataFileShort) run_.Line(ShortDataFileLine(result));
      switch (result.Status) {
        case ExportStatus::OutputNotCreated: {
          // The original's message, then which form and which file, and why.
          const std::string detail = TableName(entry) + ": the output file " + result.OutputPath +
                                     " cannot be created: " + SystemReason(result.IOErrorCode);
          plat::ShowErrorMessage("IO Error: " + std::to_string(result.IOErrorCode), detail);
          run_.err_ << "Error: " << detail << '\n';
          status_ = kExitIncomplete;
          break;
        }
        case ExportStatus::TableMissing:
          run_.err_ << "Error: the database has no form " << TableName(entry) << '\n';
          status_ = kExitIncomplete;
          break;
        case ExportStatus::NoFields:
          run_.err_ << "Error: " << TableName(entry) << " has no fields: its definition "
                    << NoFieldsFile(db_, entry, options_) << " is empty or damaged\n";
          status_ = kExitIncomplete;
          break;
        case ExportStatus::NoDataFile:
          // The output file holds the heading line alone: never a silent success.
          run_.err_ << "Error: the data file of " << TableName(entry)
                    << " cannot be opened: " << result.DataFileError << '\n';
          status_ = kExitIncomplete;
          break;
        case ExportStatus::Refused:
          run_.err_ << "Error: " << result.Refusal << '\n';
          status_ = kExitIncomplete;
          break;
        case ExportStatus::Done:
        case ExportStatus::Repeated:   // the same file again: exported once, nothing more to say
        case ExportStatus::Cancelled:  // the console asks for no cancel
          break;
      }
    }

   private:
    ConsoleRun& run_;
    TDEInfoRec& db_;
    const ExportOptions& options_;
    TProgressLine progress_;
    int status_ = kExitDone;
  };

  // The values of a form that their SQL columns could not hold: the first few
  // on standard error, a count per table in the log.
  void ReportValues(const TSqlFormReport& report, TOutputFormat format) {
    std::array<long long, kUnfitKinds> listed{};
    for (const TUnfitValue& value : report.First) {
      err_ << "Warning: " << DescribeUnfit(value) << '\n';
      ++listed[static_cast<size_t>(value.Kind)];
    }
    for (size_t k = 0; k < kUnfitKinds; ++k) {
      if (report.Counts[k] > listed[k]) {
        const long long more = report.Counts[k] - listed[k];
        err_ << "Warning: " << report.Table << ": " << more << " more " << UnfitWords(static_cast<TUnfitKind>(k), more)
             << '\n';
      }
    }
    const long long nulls = report.Counts[0] + report.Counts[1] + report.Counts[2];
    Line("Values set to NULL: " + std::to_string(nulls));
    if (format == TOutputFormat::SQLite) {
      Line("Numbers beyond 15 digits: " + std::to_string(report.Counts[static_cast<size_t>(TUnfitKind::Digits)]));
    }
  }

  // The sheets of a form in the workbook: a name changed for Excel, the sheets
  // that carry on past a full one, the values kept as text.
  void ReportSheets(const TSqlFormReport& report, const ExportResult& result) {
    if (report.Table != report.FormName) Line("Sheet name: " + report.FormName + " written as " + report.Table);
    for (const std::string& sheet : report.Continued) Line("Sheet continued: " + report.Table + " on " + sheet);
    if (result.ValuesKeptAsStored > 0) {
      err_ << "Warning: " << report.Table << ": " << CountOf(result.ValuesKeptAsStored, "value")
           << " kept as text (a date that cannot be read, names no real day or lies before 1900, a day count "
              "outside the years 1 to 9999, a time outside 00:00:00 to 23:59:59, or a number that is not finite, "
              "beyond Excel's range or the 64-bit range, or of more than 15 digits)\n";
      Line("Values kept as text: " + std::to_string(result.ValuesKeptAsStored));
    }
  }

  std::ostream& log_;
  std::ostream& out_;
  std::ostream& err_;
  RunSettings settings_;
};

}  // namespace

int RunConsole(const std::vector<std::string>& args, const std::string& commandLine, std::istream& in,
               std::ostream& out, std::ostream& err) {
  if (args.size() > 1 && args[1] == "--version") {
    out << "Veldrune2009CL " << VELDRUNE_VERSION << '\n';
    out.flush();
    return kExitDone;
  }
  // The commands for people and programs neither create nor empty the log.
  if (IsToolCommand(args)) return RunToolCommand(args, out, err);

  InitEnvironment(0);
  const std::string logFolder = Environment.UserAppDataPath;
  const std::string startFolder = plat::GetCurrentFolder();

  const std::string logPath = logFolder + kLogFileName;
  std::ofstream log(plat::FsPath(logPath), std::ios::out | std::ios::trunc);
  if (!log) {
    const int code = errno;
    err << "Error: cannot create the log file " << logPath << ": " << std::strerror(code) << '\n';
    err.flush();
    return kExitError;
  }
  log << commandLine << '\n';
  log << "Processed: " << ProcessedStamp() << '\n';
  log.flush();

  if (args.size() < 2 || IsHelpSwitch(args[1])) {
    ShowHelp(logFolder, in, out);
    return kExitDone;
  }

  int status = kExitDone;
  try {
    ConsoleRun run(log, out, err);
    status = run.Run(args[1]);
  } catch (const std::exception& e) {
    err << "Error: " << ProblemText(e) << '\n';
    status = kExitError;
  } catch (...) {
    err << "Error: unknown error\n";
    status = kExitError;
  }
  log.flush();
  err.flush();
  plat::SetCurrentFolder(startFolder);
  return status;
}
