// The schema of a database's forms and its JSON document.
#include "export/inspect/schemadocument.h"

#include <exception>

#include "common/codepage.h"
#include "common/errors.h"
#include "common/jsonwriter.h"
#include "delib/catalog.h"
#include "delib/definitionreaders.h"
#include "export/core/columnplan.h"

namespace {

// Several stored sizes share one name; the kinds with no value to decode, and any value the switch
// does not list, give "not decoded".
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

}  // namespace

std::vector<TSchemaField> SchemaOf(TDEInfoRec& db, const TFormRec& form) {
  // The export's columns in its order, then the fields it never writes (marked 0x80).
  std::vector<const TFieldRec*> ordered = ExportColumns(form.Fields());
  // Indexes below `columns` are output columns; the rest are the hidden fields appended after
  // them.
  const size_t columns = ordered.size();
  for (const TFieldRec* f = form.Fields(); f; f = f->Next)
    if (f->Attr80) ordered.push_back(f);

  // Whether dates are stored as day counts depends on the database version, and it decides the
  // kind PlanColumn gives a date field.
  const bool dayCounts = StoresDayCounts(db.Version());
  std::vector<TSchemaField> schema;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const TFieldRec& f = *ordered[i];
    const TColumnPlan plan = PlanColumn(f, form.RecordLength, dayCounts);
    TSchemaField s;
    s.Field = &f;
    // 1-based: the first export column gives 1; a hidden field gets 0, which SchemaJson writes as
    // null.
    s.Column = i < columns ? static_cast<int>(i + 1) : 0;
    s.Kind = KindName(plan.Kind);
    // Decimals is set only for fixed point, so every other kind keeps -1 and writes null.
    if (plan.Kind == TColumnKind::Fixed4 || plan.Kind == TColumnKind::Fixed8) s.Decimals = plan.Decimals;
    s.Key = f.Attr08;
    s.Hidden = f.Attr80;
    schema.push_back(s);
  }
  return schema;
}

bool ReadFormSchema(TDEInfoRec& db, TFormRec& form, bool withAll, TFormSchema& schema, std::string& problem) {
  // Reset first, so no field or note of an earlier call remains.
  schema = TFormSchema();
  schema.Form = &form;
  // Where the definition lies; a system form's may lie in the DataEase program folder.
  bool elsewhere = false;
  std::string where;
  try {
    where = DefinitionPath(form);
  } catch (const std::exception&) {
    // Any exception from DefinitionPath is taken as a definition in the program folder, and
    // `where` then names that folder in the problem texts.
    elsewhere = true;
    where = "the DataEase program folder";
  }
  // Only when listed with all forms; asked for alone, such a form goes on to GetFields, and a
  // failure there becomes a problem that names the folder.
  if (elsewhere && withAll) {
    // Listed with every other form: said once, and no fault of the database.
    schema.Note = "system form: its definition lies in the DataEase program folder";
    return true;
  }
  try {
    // GetFields loads the definition; an exception from it or from SchemaOf becomes the problem,
    // worded by ProblemText.
    form.GetFields();
    schema.Fields = SchemaOf(db, form);
  } catch (const std::exception& e) {
    problem = "the definition of form " + form.Name + " (" + where + ") cannot be read: " + ProblemText(e);
    return false;
  }
  // A definition that loads but gives no fields counts as a failure too.
  if (schema.Fields.empty()) {
    problem = "the definition of form " + form.Name + " (" + where + ") holds no fields: it is empty or damaged";
    return false;
  }
  return true;
}

std::string SchemaJson(const TDEInfoRec& db, int codePage, const std::vector<TFormSchema>& schemas) {
  // Stored names and choices pass through this conversion; Kind and Note come from literals of
  // this code and are written as they are.
  auto utf8 = [&](const std::string& stored) { return StoredTextToUtf8(stored, codePage); };
  TJsonWriter json;
  json.BeginObject();
  json.Key("database");
  json.String(utf8(db.DatabaseName()));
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
      // A column of 0 marks a hidden field, written as null.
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
      // Digits apply only to number fields; every other field writes null.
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
        // Choices are written from index 1 on; the entry at index 0 is not written.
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
  return json.Text();
}

std::string DatabaseSchemaJson(TDEInfoRec& db, int codePage, std::vector<std::string>& problems) {
  std::vector<TFormSchema> schemas;
  for (TFormRec* form = db.FirstForm(); form; form = form->Next) {
    TFormSchema schema;
    std::string problem;
    // A form that fails is left out of the document, so its forms may be fewer than the catalog's.
    if (ReadFormSchema(db, *form, true, schema, problem)) {
      schemas.push_back(std::move(schema));
    } else {
      problems.push_back(problem);
    }
  }
  return SchemaJson(db, codePage, schemas);
}
