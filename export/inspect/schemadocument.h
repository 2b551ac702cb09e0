// The schema of a database's forms: the fields of each form in the order of
// the output columns, with the kind of value each gives as the export decodes
// it; and the JSON document that --schema --json prints and a rescue keeps
// beside the outputs of a database.
#pragma once

#include <string>
#include <vector>

class TDEInfoRec;
class TFieldRec;
class TFormRec;

// One field as the schema shows it.
struct TSchemaField {
  const TFieldRec* Field = nullptr;
  int Column = 0;  // 1-based place in the output; 0 for a hidden field (never written)
  std::string Kind;  // "text", "integer", "fixed point", "floating", "date (text)",
                     // "date (day count)", "time", "choice", "not decoded"
  int Decimals = -1;  // fixed point only; -1 otherwise
  bool Key = false;
  bool Hidden = false;
};

// The fields of `form` (already loaded) in column order, hidden fields last.
std::vector<TSchemaField> SchemaOf(TDEInfoRec& db, const TFormRec& form);

// The schema of one form, or why it shows no fields.
struct TFormSchema {
  TFormRec* Form = nullptr;
  std::vector<TSchemaField> Fields;
  std::string Note;  // why a form listed with all others shows no fields
};

// Reads the definition of `form` into `schema`. `withAll`: the form is listed
// with every other form, and a system form whose definition lies in the
// DataEase program folder is then kept with a note rather than a problem.
// Returns false with `problem` ("the definition of form ... cannot be read:
// ...", the form's stored name) when the form has no schema to show.
bool ReadFormSchema(TDEInfoRec& db, TFormRec& form, bool withAll, TFormSchema& schema, std::string& problem);

// The JSON document of `schemas` of `db`, its texts converted from `codePage`.
std::string SchemaJson(const TDEInfoRec& db, int codePage, const std::vector<TFormSchema>& schemas);

// The JSON document of every form of `db`; the forms without a schema are
// left out and their problems added to `problems`.
std::string DatabaseSchemaJson(TDEInfoRec& db, int codePage, std::vector<std::string>& problems);
