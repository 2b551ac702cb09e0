// The --schema command: for each form its fields in the order of the output
// columns, with the kind of value each gives as the export decodes it.
#include "console/schemacommand.h"

#include <exception>
#include <memory>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "console/exitstatus.h"
#include "console/consoletools.h"
#include "delib/definitionreaders.h"
#include "export/core/fieldvalue.h"
#include "export/core/formoutput.h"
#include "export/core/columnplan.h"
#include "common/genutils.h"
#include "delib/inspection.h"
#include "common/jsonwriter.h"

// Returns kExitDone only when the database opens and every form is found and read; a missing or
// unreadable form sets kExitIncomplete, yet the other forms still print.
int TSchemaCommand::Run() {
  int status = kExitDone;
  std::unique_ptr<TDEInfoRec> db = OpenNamedDatabase(line_.Operands[0], line_.Operands[1], err_, status, line_.CodePage);
  // The status is returned as OpenNamedDatabase left it.
  if (!db) return status;
  const int codePage = EffectiveCodePage(line_.CodePage, db->Version());
  auto utf8 = [&](const std::string& stored) { return StoredTextToUtf8(stored, codePage); };

  // The forms asked for, in the order asked; every form when none is named.
  std::vector<TFormRec*> wanted;
  // Operands 0 and 1 are the folder and the database name, so exactly two means no form was named;
  // FirstForm and Next give every form in sorted name order.
  if (line_.Operands.size() == 2) {
    for (TFormRec* form = db->FirstForm(); form; form = form->Next) wanted.push_back(form);
  } else {
    for (size_t i = 2; i < line_.Operands.size(); ++i) {
      TFormRec* form = FindNamedForm(*db, line_.Operands[i], line_.CodePage);
      if (!form) {
        err_ << "Error: the database " << db->DatabaseName() << " has no form " << line_.Operands[i] << '\n';
        status = kExitIncomplete;
        continue;
      }
      wanted.push_back(form);
    }
  }

  std::vector<TFormSchema> schemas;
  for (TFormRec* form : wanted) {
    TFormSchema schema;
    std::string problem;
    // The third argument tells ReadFormSchema whether all forms were asked for rather than named
    // ones.
    if (!ReadFormSchema(*db, *form, line_.Operands.size() == 2, schema, problem)) {
      err_ << "Error: " << problem << '\n';
      status = kExitIncomplete;
      continue;
    }
    schemas.push_back(std::move(schema));
  }

  // JSON replaces the tables entirely, but the status still reports any form that was missing or
  // failed.
  if (line_.Json) {
    out_ << SchemaJson(*db, codePage, schemas);
    return status;
  }

  bool first = true;
  for (const TFormSchema& s : schemas) {
    if (!first) out_ << '\n';
    first = false;
    out_ << "Form: " << utf8(s.Form->Name) << '\n';
    // A form with a note prints only the note in parentheses, with no table.
    if (!s.Note.empty()) {
      out_ << "(" << s.Note << ")\n";
      continue;
    }
    // The second list holds one flag per heading, and the flags are true exactly for the numeric
    // columns.
    TTextTable table({"#", "Heading", "Kind", "Size", "Length", "Digits", "Decimals", "Marks", "Choices"},
                     {true, false, false, true, true, true, true, false, false});
    for (const TSchemaField& f : s.Fields) {
      // Marks read "key", "hidden" or "key, hidden".
      std::string marks = f.Key ? "key" : "";
      if (f.Hidden) marks += marks.empty() ? "hidden" : ", hidden";
      std::string choices;
      if (f.Field->FieldType == kFieldChoice) {
        // Choices are joined from index 1, so entry 0 never shows: {x, Red, Blue} prints "Red,
        // Blue".
        for (size_t c = 1; c < f.Field->Choices.size(); ++c)
          choices += (c == 1 ? "" : ", ") + utf8(f.Field->Choices[c]);
      }
      // A column number of 0 or less prints "-"; Digits is filled only for number fields, and
      // Decimals only when it is not negative.
      table.AddRow({f.Column > 0 ? std::to_string(f.Column) : std::string("-"), utf8(HeadingName(f.Field->FieldName)),
                    f.Kind, std::to_string(f.Field->StoredSize), std::to_string(f.Field->FieldLength),
                    f.Field->FieldType == kFieldNumber ? std::to_string(f.Field->IntegerDigits) : std::string(),
                    f.Decimals >= 0 ? std::to_string(f.Decimals) : std::string(), marks, choices});
    }
    table.Write(out_);
  }
  return status;
}
