// The --schema command: for each form its fields in the order of the output
// columns, with the kind of value each gives as the export decodes it.
#include "console/schemacommand.h"

#include <exception>
#include <memory>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "console/consolerun.h"
#include "console/consoletools.h"
#include "delib/definitionreaders.h"
#include "export/fieldvalue.h"
#include "export/formoutput.h"
#include "export/columnplan.h"
#include "common/genutils.h"
#include "console/inspection.h"
#include "console/jsonwriter.h"
#include "export/storedvalue.h"

namespace {

std::string KindName(TColumnKind kind) {
  switch (kind) {
    case TColumnKind::Text: return "text";
    case TColumnKind::Integer1:
    case TColumnKind::Integer2:
    case TColumnKind::Integer4:
    case TColumnKind::Integer8: return "integer";
    case TColumnKind::Fixed4:
    case TColumnKind::Fixed8: return "fixed point";
    case TColumnKind::Exponent4:
    case TColumnKind::Exponent8: return "floating";
    case TColumnKind::TextDate: return "date (text)";
    case TColumnKind::DayCount: return "date (day count)";
    case TColumnKind::Time: return "time";
    case TColumnKind::Choice: return "choice";
    case TColumnKind::Empty:
    case TColumnKind::EmptyText:
    case TColumnKind::NumberNullOnly: break;
  }
  return "not decoded";
}

bool IsNumber(const TFieldRec& f) { return f.FieldType == kFieldNumber; }

// One schema of a form, with the texts converted for people and programs.
struct TFormSchema {
  TFormRec* Form = nullptr;
  std::vector<TSchemaField> Fields;
  std::string Note;  // why a form listed with all others shows no fields
};

}  // namespace

std::vector<TSchemaField> SchemaOf(TDEInfoRec& db, const TFormRec& form) {
  // The export's columns in its order, then the fields it never writes (marked 0x80).
  std::vector<const TFieldRec*> ordered = ExportColumns(form.Fields());
  const size_t columns = ordered.size();
  for (const TFieldRec* f = form.Fields(); f; f = f->Next)
    if (f->Attr80) ordered.push_back(f);

  const bool dayCounts = storedvalue::StoresDayCounts(db.Version());
  std::vector<TSchemaField> schema;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const TFieldRec& f = *ordered[i];
    const TColumnPlan plan = PlanColumn(f, form.RecordLength, dayCounts);
    TSchemaField s;
    s.Field = &f;
    s.Column = i < columns ? static_cast<int>(i + 1) : 0;
    s.Kind = KindName(plan.Kind);
    if (plan.Kind == TColumnKind::Fixed4 || plan.Kind == TColumnKind::Fixed8) s.Decimals = plan.Decimals;
    s.Key = f.Attr08;
    s.Hidden = f.Attr80;
    schema.push_back(s);
  }
  return schema;
}

int TSchemaCommand::Run() {
  int status = kExitDone;
  std::unique_ptr<TDEInfoRec> db = OpenNamedDatabase(line_.Operands[0], line_.Operands[1], err_, status, line_.CodePage);
  if (!db) return status;
  const int codePage = EffectiveCodePage(line_.CodePage, db->Version());
  auto utf8 = [&](const std::string& stored) { return StoredTextToUtf8(stored, codePage); };

  // The forms asked for, in the order asked; every form when none is named.
  std::vector<TFormRec*> wanted;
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
    schema.Form = form;
    // Where the definition lies; a system form's may lie in the DataEase program folder.
    bool elsewhere = false;
    std::string where;
    try {
      where = DefinitionPath(*form);
    } catch (const std::exception&) {
      elsewhere = true;
      where = "the DataEase program folder";
    }
    if (elsewhere && line_.Operands.size() == 2) {
      // Listed with every other form: said once, and no fault of the database.
      schema.Note = "system form: its definition lies in the DataEase program folder";
      schemas.push_back(std::move(schema));
      continue;
    }
    try {
      form->GetFields();
      schema.Fields = SchemaOf(*db, *form);
    } catch (const std::exception& e) {
      err_ << "Error: the definition of form " << form->Name << " (" << where << ") cannot be read: "
           << ProblemText(e) << '\n';
      status = kExitIncomplete;
      continue;
    }
    if (schema.Fields.empty()) {
      err_ << "Error: the definition of form " << form->Name << " (" << where
           << ") holds no fields: it is empty or damaged\n";
      status = kExitIncomplete;
      continue;
    }
    schemas.push_back(std::move(schema));
  }

  if (line_.Json) {
    TJsonWriter json;
    json.BeginObject();
    json.Key("database");
    json.String(utf8(db->DatabaseName()));
    json.Key("codePage");
    json.Number(codePage);
    json.Key("forms");
    json.BeginArray();
    for (const TFormSchema& s : schemas) {
      json.BeginObject();
      json.Key("name");
      json.String(utf8(s.Form->Name));
      json.Key("recordLength");
      json.Number(s.Form->RecordLength);
      if (!s.Note.empty()) {
        json.Key("note");
        json.String(s.Note);
      }
      json.Key("fields");
      json.BeginArray();
      for (const TSchemaField& f : s.Fields) {
        json.BeginObject();
        json.Key("column");
        if (f.Column > 0) {
          json.Number(f.Column);
        } else {
          json.Null();
        }
        json.Key("heading");
        json.String(utf8(HeadingName(f.Field->FieldName)));
        json.Key("fieldName");
        json.String(utf8(f.Field->FieldName));
        json.Key("kind");
        json.String(f.Kind);
        json.Key("offset");
        json.Number(f.Field->RecordOffset);
        json.Key("size");
        json.Number(f.Field->StoredSize);
        json.Key("length");
        json.Number(f.Field->FieldLength);
        json.Key("digits");
        if (IsNumber(*f.Field)) {
          json.Number(f.Field->IntegerDigits);
        } else {
          json.Null();
        }
        json.Key("decimals");
        if (f.Decimals >= 0) {
          json.Number(f.Decimals);
        } else {
          json.Null();
        }
        json.Key("key");
        json.Bool(f.Key);
        json.Key("hidden");
        json.Bool(f.Hidden);
        json.Key("choices");
        json.BeginArray();
        if (f.Field->FieldType == kFieldChoice) {
          for (size_t c = 1; c < f.Field->Choices.size(); ++c) json.String(utf8(f.Field->Choices[c]));
        }
        json.EndArray();
        json.EndObject();
      }
      json.EndArray();
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    out_ << json.Text();
    return status;
  }

  bool first = true;
  for (const TFormSchema& s : schemas) {
    if (!first) out_ << '\n';
    first = false;
    out_ << "Form: " << utf8(s.Form->Name) << '\n';
    if (!s.Note.empty()) {
      out_ << "(" << s.Note << ")\n";
      continue;
    }
    TTextTable table({"#", "Heading", "Kind", "Size", "Length", "Digits", "Decimals", "Marks", "Choices"},
                     {true, false, false, true, true, true, true, false, false});
    for (const TSchemaField& f : s.Fields) {
      std::string marks = f.Key ? "key" : "";
      if (f.Hidden) marks += marks.empty() ? "hidden" : ", hidden";
      std::string choices;
      if (f.Field->FieldType == kFieldChoice) {
        for (size_t c = 1; c < f.Field->Choices.size(); ++c)
          choices += (c == 1 ? "" : ", ") + utf8(f.Field->Choices[c]);
      }
      table.AddRow({f.Column > 0 ? std::to_string(f.Column) : std::string("-"), utf8(HeadingName(f.Field->FieldName)),
                    f.Kind, std::to_string(f.Field->StoredSize), std::to_string(f.Field->FieldLength),
                    IsNumber(*f.Field) ? std::to_string(f.Field->IntegerDigits) : std::string(),
                    f.Decimals >= 0 ? std::to_string(f.Decimals) : std::string(), marks, choices});
    }
    table.Write(out_);
  }
  return status;
}
