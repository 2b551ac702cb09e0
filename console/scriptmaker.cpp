// The --make-script command: a script that exports every form of a database
// the console can export, the others as comment lines that say why, with the
// folders filled in and the optional keys of the newer outputs explained.
#include "console/scriptmaker.h"

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "console/exitstatus.h"
#include "console/consoletools.h"
#include "export/inspect/formchoice.h"
#include "export/core/formoutput.h"
#include "export/core/tableentry.h"
#include "common/genutils.h"
#include "delib/inspection.h"
#include "common/platform.h"

namespace {

// `folder` from the root, with a final separator.
std::string AbsoluteFolder(const std::string& folder) {
  // The error_code overload never throws; when the path cannot be made absolute, the folder is
  // kept as given and only gets its final separator.
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(plat::FsPath(folder), ec);
  if (ec) return AddBackslash(folder);
  // UTF-8 on Windows (bytes as they are on POSIX): read back as it was.
  const std::u8string u8 = p.lexically_normal().u8string();
  return AddBackslash(std::string(u8.begin(), u8.end()));
}

// Only space and tab count as blanks here.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Quotes are added only for the ends: " Sales" and 'x' are wrapped, while O'Brien and the empty
// value come back unchanged.
std::string IniValue(const std::string& value) {
  if (value.empty()) return value;
  const char first = value.front();
  const char last = value.back();
  if (IsBlank(first) || IsBlank(last) || first == '"' || first == '\'' || last == '"' || last == '\'')
    return "\"" + value + "\"";
  return value;
}

std::string TScriptMaker::ScriptText(const std::string& stored) const {
  return line_.Lossless ? StoredTextToUtf8(stored, codePage_) : stored;
}

int TScriptMaker::Run() {
  int status = kExitDone;
  const std::string& folder = line_.Operands[0];
  std::unique_ptr<TDEInfoRec> db = OpenNamedDatabase(folder, line_.Operands[1], err_, status, line_.CodePage);
  if (!db) return status;
  // This must come before any ScriptText call, because ScriptText reads codePage_.
  codePage_ = EffectiveCodePage(line_.CodePage, db->Version());
  // Both folders are made absolute so that the Path keys do not depend on the folder the script is
  // later run from.
  const std::string databaseFolder = AbsoluteFolder(folder);
  const std::string outputFolder =
      AbsoluteFolder(line_.Operands.size() > 2 ? line_.Operands[2] : plat::GetCurrentFolder());
  // The raw stored name goes into the warnings on err_; the script itself takes it through
  // ScriptText.
  const std::string name = db->DatabaseName();

  std::string s;
  auto add = [&s](const std::string& line) { s += line + "\n"; };
  add("; A script for the DataEase database \"" + ScriptText(name) + "\" (" + ReleaseName(db->Version()) +
      ", dictionary " + db->DictionaryFile() + "),");
  add("; made by Veldrune2009CL --make-script" + std::string(line_.Lossless ? " --lossless" : "") +
      ". Run it with: Veldrune2009CL <this file>");
  add("; (a script named without a folder is looked for beside the program).");
  // Each damaged dictionary that ScanFolder reports for the database folder becomes a warning
  // comment inside the script, not a message on err_.
  for (const TDictionaryInfo& d : ScanFolder(folder)) {
    if (!d.Damaged) continue;
    add("; Warning: the dictionary " + d.DictionaryFile + " in the same folder is damaged (" + d.Problem + ");");
    add(";   a run that meets it before this database's dictionary ends with \"Error locating database.\".");
  }
  add("[Database]");
  add("Path=" + IniValue(databaseFolder));
  add("Name=" + IniValue(ScriptText(name)));
  // A lossless script sets CodePage as a live key; otherwise the same value is shown only as a
  // comment for reference.
  if (line_.Lossless) {
    add("CodePage=" + std::to_string(codePage_));
  } else {
    add("; CodePage=" + std::to_string(codePage_));
  }
  add(";   The code page the database's texts are stored in (437 for DataEase 4.x and 5.x,");
  add(";   1252 for DataEase for Windows); it counts when the output is converted to UTF-8.");
  add("");
  add("[Output]");
  add("Path=" + IniValue(outputFolder));
  // Dates and NullNumber depend on the mode: ISO and Blank for a lossless script, British and 0
  // otherwise.
  add(line_.Lossless ? "Dates=ISO" : "Dates=British");
  add("Delimiter=,");
  add("FileType=csv");
  add("Null=~~~");
  add(line_.Lossless ? "NullNumber=Blank" : "NullNumber=0");
  // In lossless mode Encoding, Quoting and DeletedColumn are live keys; otherwise they appear only
  // as commented options with their explanations.
  if (line_.Lossless) {
    add("Encoding=UTF-8");
    add("Quoting=RFC4180");
    add("DeletedColumn=Yes");
    add("; The keys above make text that today's tools read without loss: texts converted");
    add("; from the code page to UTF-8 (Encoding=UTF-8-BOM also starts each file with a byte");
    add("; order mark), values quoted as RFC 4180 says, dates as yyyy-mm-dd, and with =All or");
    add("; =Deleted a last column _deleted (1 for a deleted record, 0 for a live one).");
    add("; NullNumber=Blank leaves an empty number empty instead of writing 0.");
  } else {
    add("; Optional keys of the newer outputs (remove the \"; \" in front of a key to use it):");
    add("; Encoding=UTF-8");
    add(";   Converts texts, choice texts, heading names and file names from the code page");
    add(";   to UTF-8 (Encoding=UTF-8-BOM also starts each file with a byte order mark).");
    add(";   The names in this script are then read as UTF-8: make it with --lossless.");
    add("; Quoting=RFC4180");
    add(";   Quotes as RFC 4180 says: double quotes inside values doubled; values holding the");
    add(";   delimiter, a double quote or a line break put in double quotes.");
    add("; Dates=ISO");
    add(";   Writes every date as yyyy-mm-dd (in place of the Dates line above).");
    add("; DeletedColumn=Yes");
    add(";   With =All or =Deleted, a last column _deleted: 1 for a deleted record, 0 for a live one.");
  }
  // The Format key stays a comment in both modes.
  add("; Format=SQLite");
  add(";   One SQLite database file instead of text files; Format=PostgreSQL writes one psql script,");
  add(";   Format=XLSX one Excel workbook with a sheet per form.");
  add("");
  add("[Tables]");
  add("; One entry a form: <form name>=Live, All or Deleted.");

  int exported = 0;
  // A choice with a non-empty Why is written as a comment line and is not counted in exported.
  for (const TFormChoice& choice : ChooseScriptForms(*db, line_.Lossless, codePage_)) {
    const std::string& key = choice.Key;
    if (!choice.Why.empty()) {
      add("; " + key + ": not exported: " + choice.Why + ".");
      continue;
    }
    // A short data file is noted, but the form is still exported.
    if (choice.Info.DataFileShort)
      add("; " + key + ": " + choice.Info.DataProblem + "; the export writes the records it has.");
    // Such a key is noted in the script and also warned about on err_, because the output file
    // name will differ from the form name.
    if (OutputNameLeavesOut(key)) {
      // Windows does not allow these characters in a file name: the run leaves them out.
      const std::string file = OutputName(key) + ".csv";
      add("; " + key + ": written to " + file + " (the characters \" * ? : < > | are left out of file names"
          " on Windows).");
      err_ << "Warning: the form " << key << " is written to " << file
           << ": Windows does not allow \" * ? : < > | in file names\n";
    }
    add(key + "=Live");
    ++exported;
  }
  // Neither this warning nor the one below changes the returned status.
  if (exported == 0) err_ << "Warning: the database " << name << " has no form that the console can export\n";
  if (!plat::IsFolder(outputFolder))
    err_ << "Warning: the output folder " << outputFolder << " does not exist yet: create it before the run\n";
  // The script is built in s and written to out_ only here, after every warning has already gone
  // to err_.
  out_ << s;
  return status;
}
