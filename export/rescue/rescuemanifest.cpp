// The manifest of a rescue as JSON, and back.
#include "export/rescue/rescuemanifest.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "common/codepage.h"
#include "export/core/formoutput.h"

namespace {

using Json = nlohmann::ordered_json;

Json FileJson(const TRescueFile& f) {
  // ordered_json keeps insertion order, so the keys appear as file, bytes, sha256 in every output.
  return Json{{"file", f.File}, {"bytes", f.Bytes}, {"sha256", f.Sha256}};
}

Json FilesJson(const std::vector<TRescueFile>& files) {
  Json list = Json::array();
  for (const TRescueFile& f : files) list.push_back(FileJson(f));
  return list;
}

// A non-array gives an empty list, and missing keys fall back to defaults. An entry that is not an
// object makes value() throw. ParseManifest and ParseDatabaseRecord turn that throw into their
// `problem`.
std::vector<TRescueFile> FilesOf(const Json& list) {
  std::vector<TRescueFile> files;
  if (!list.is_array()) return files;
  for (const Json& j : list) {
    TRescueFile f;
    f.File = j.value("file", "");
    f.Bytes = j.value("bytes", 0LL);
    f.Sha256 = j.value("sha256", "");
    files.push_back(f);
  }
  return files;
}

// Error, problems and replacedOutputs are written only when non-empty, and parsing restores them
// as empty when absent. Reused and WriteFailures are never written.
Json DatabaseToJson(const TRescueDatabase& d) {
  Json j;
  j["folder"] = d.Folder;
  j["dictionary"] = d.Dictionary;
  j["name"] = d.Name;
  j["release"] = d.Release;
  j["codePage"] = d.CodePage;
  j["output"] = d.Output;
  j["status"] = d.Status;
  if (!d.Error.empty()) j["error"] = d.Error;
  if (!d.Problems.empty()) j["problems"] = d.Problems;
  if (!d.ReplacedOutputs.empty()) j["replacedOutputs"] = d.ReplacedOutputs;
  // "records" is derived from the forms. DatabaseFromJson does not read it back; Records()
  // recomputes it.
  j["records"] = d.Records();
  j["inputs"] = FilesJson(d.Inputs);
  j["outputs"] = FilesJson(d.Outputs);
  Json forms = Json::array();
  for (const TRescueForm& f : d.Forms) {
    Json g;
    g["name"] = f.Name;
    g["status"] = f.Status;
    if (!f.Reason.empty()) g["reason"] = f.Reason;
    if (f.SystemForm) g["systemForm"] = true;
    g["live"] = f.Live;
    g["deleted"] = f.Deleted;
    g["columns"] = f.Columns;
    // The records object exists only when the dictionary's count is known. "lost" is Given minus
    // Written, clamped at zero: Given 10 with 7 written gives 3, and 12 written gives 0.
    if (f.Given >= 0) {
      Json records{{"given", f.Given}};
      if (f.Read >= 0) records["read"] = f.Read;
      records["written"] = f.Written();
      records["lost"] = std::max(0LL, f.Given - f.Written());
      g["records"] = records;
    }
    g["warnings"] = Json{{"valuesSetToNull", f.ValuesSetToNull},
                         {"valuesKeptAsStored", f.ValuesKeptAsStored},
                         {"shortDataFile", f.ShortDataFile}};
    if (!f.NamedValues.empty()) {
      Json values = Json::array();
      for (const TRescueValue& v : f.NamedValues)
        values.push_back(Json{{"record", v.Record}, {"field", v.Field}, {"what", v.What}, {"stored", v.Stored}});
      // The named values sit inside "warnings", beside the counts they sample.
      g["warnings"]["namedValues"] = values;
    }
    g["outputs"] = FilesJson(f.Outputs);
    forms.push_back(g);
  }
  j["forms"] = forms;
  return j;
}

// Every key is optional and takes its struct default when absent. Derived values ("records" of the
// database, and "written" and "lost" of a form) are ignored on the way back.
TRescueDatabase DatabaseFromJson(const Json& j) {
  TRescueDatabase d;
  d.Folder = j.value("folder", "");
  d.Dictionary = j.value("dictionary", "");
  d.Name = j.value("name", "");
  d.Release = j.value("release", "");
  d.CodePage = j.value("codePage", 0);
  d.Output = j.value("output", "");
  d.Status = j.value("status", "");
  d.Error = j.value("error", "");
  if (j.contains("problems") && j["problems"].is_array())
    for (const Json& p : j["problems"]) d.Problems.push_back(p.get<std::string>());
  if (j.contains("replacedOutputs") && j["replacedOutputs"].is_array())
    for (const Json& p : j["replacedOutputs"]) d.ReplacedOutputs.push_back(p.get<std::string>());
  d.Inputs = FilesOf(j.value("inputs", Json::array()));
  d.Outputs = FilesOf(j.value("outputs", Json::array()));
  if (j.contains("forms") && j["forms"].is_array()) {
    for (const Json& g : j["forms"]) {
      TRescueForm f;
      f.Name = g.value("name", "");
      f.Status = g.value("status", "");
      f.Reason = g.value("reason", "");
      f.SystemForm = g.value("systemForm", false);
      f.Live = g.value("live", 0LL);
      f.Deleted = g.value("deleted", 0LL);
      f.Columns = g.value("columns", 0LL);
      if (g.contains("records") && g["records"].is_object()) {
        // Only given and read are taken from "records". Written() comes back from Live + Deleted,
        // and a missing object leaves both at -1 (not known).
        f.Given = g["records"].value("given", -1LL);
        f.Read = g["records"].value("read", -1LL);
      }
      if (g.contains("warnings") && g["warnings"].is_object()) {
        f.ValuesSetToNull = g["warnings"].value("valuesSetToNull", 0LL);
        f.ValuesKeptAsStored = g["warnings"].value("valuesKeptAsStored", 0LL);
        f.ShortDataFile = g["warnings"].value("shortDataFile", false);
        // An absent key yields a null Json, which fails the is_array test below.
        const Json& values = g["warnings"].contains("namedValues") ? g["warnings"]["namedValues"] : Json();
        if (values.is_array()) {
          for (const Json& v : values) {
            // Here entries that are not objects are skipped. In FilesOf the same case throws.
            if (!v.is_object()) continue;
            f.NamedValues.push_back(
                {v.value("record", 0LL), v.value("field", ""), v.value("what", ""), v.value("stored", "")});
          }
        }
      }
      f.Outputs = FilesOf(g.value("outputs", Json::array()));
      d.Forms.push_back(f);
    }
  }
  return d;
}

}  // namespace

// Conversion works byte by byte. For example, the bytes 'A', tab, 'B', '\' become A\x09B\\.
std::string ShownStored(std::string_view stored, int codePage) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  auto escape = [&text](uint8_t b) {
    text += "\\x";
    text += kHex[b >> 4];
    text += kHex[b & 15];
  };
  for (const char c : stored) {
    const auto b = static_cast<uint8_t>(c);
    // Bytes 0 to 31 and 127 are escaped before any conversion, so a line break never reaches the
    // report as a raw byte.
    if (b < 0x20 || b == 0x7F) {
      escape(b);
    } else if (b == '\\') {
      text += "\\\\";
    } else if (b < 0x80) {
      text += c;
    } else {
      std::string u;
      try {
        // Each high byte is converted alone, as a one-byte string.
        u = StoredTextToUtf8(std::string_view(&c, 1), codePage);  // one converter per code page, kept
      } catch (const std::exception&) {
        // No converter for the code page: the byte as its number.
      }
      // U+0080 to U+009F: a byte the code page leaves undefined, a control character.
      if (u.empty() || (u.size() == 2 && static_cast<uint8_t>(u[0]) == 0xC2 && static_cast<uint8_t>(u[1]) < 0xA0)) {
        escape(b);
      } else {
        // Any other result, including sequences of three or more bytes, is added exactly as
        // converted.
        text += u;
      }
    }
  }
  return text;
}

// Only values whose fate matches are taken. The label is "setToNull" for SetToNull and
// "keptAsStored" for every other fate.
void AddNamedValues(TRescueForm& form, const ExportResult& result, TValueFate fate, int codePage) {
  const char* what = fate == TValueFate::SetToNull ? "setToNull" : "keptAsStored";
  bool added = false;
  for (const ExportResult::TNamedField& v : result.NamedValues) {
    if (v.Fate != fate) continue;
    form.NamedValues.push_back({v.Record, v.Field, what, ShownStored(v.Stored, codePage)});
    added = true;
  }
  // Nothing is sorted when nothing was added, so an earlier call's order is left as it was.
  if (!added) return;
  // The sort is stable, so values with the same record and kind keep the order `result` listed
  // them in.
  std::stable_sort(form.NamedValues.begin(), form.NamedValues.end(), [](const TRescueValue& a, const TRescueValue& b) {
    if (a.Record != b.Record) return a.Record < b.Record;
    return a.What < b.What;  // kept as stored before set to NULL
  });
}

// Records counts both live and deleted records written, summed over every form, whether exported
// or not.
long long TRescueDatabase::Records() const {
  long long n = 0;
  for (const TRescueForm& f : Forms) n += f.Live + f.Deleted;
  return n;
}

TRescueTotals TRescueManifest::Totals() const {
  TRescueTotals t;
  for (const TRescueDatabase& d : Databases) {
    ++t.Databases;
    // Any status other than "complete" or "failed", an empty one included, counts as incomplete.
    if (d.Status == "complete") {
      ++t.Complete;
    } else if (d.Status == "failed") {
      ++t.Failed;
    } else {
      ++t.Incomplete;
    }
    t.Forms += static_cast<long long>(d.Forms.size());
    t.Records += d.Records();
  }
  return t;
}

// A manifest with no databases and no walk problems that was not interrupted gives 0.
int RescueExitStatus(const TRescueManifest& manifest) {
  if (manifest.Interrupted) return 1;
  for (const TRescueDatabase& d : manifest.Databases)
    if (d.Status != "complete") return 1;
  return manifest.WalkProblems.empty() ? 0 : 1;
}

std::string ManifestJson(const TRescueManifest& m) {
  Json doc;
  doc["program"] = m.Program;
  doc["version"] = m.Version;
  doc["tree"] = m.Tree;
  doc["started"] = m.Started;
  doc["finished"] = m.Finished;
  // The shard object is written only for a shard's own manifest (ShardCount > 0). A merged
  // manifest has none.
  if (m.ShardCount > 0) doc["shard"] = Json{{"index", m.ShardIndex}, {"count", m.ShardCount}};
  if (m.Interrupted) doc["interrupted"] = true;
  // databasesPlanned is written only for an interrupted run that knew its plan. Parsing defaults
  // it to 0.
  if (m.Interrupted && m.Planned > 0) doc["databasesPlanned"] = m.Planned;
  doc["walkProblems"] = m.WalkProblems;
  if (!m.Gone.empty()) {
    Json gone = Json::array();
    for (const TRescueManifest::TGone& g : m.Gone)
      gone.push_back(Json{{"folder", g.Folder}, {"dictionary", g.Dictionary}, {"output", g.Output}});
    doc["goneFromTree"] = gone;
  }
  // The totals are written for readers only. ParseManifest does not read them; Totals() recomputes
  // them.
  const TRescueTotals t = m.Totals();
  doc["totals"] = Json{{"databases", t.Databases}, {"complete", t.Complete}, {"incomplete", t.Incomplete},
                       {"failed", t.Failed},       {"forms", t.Forms},       {"records", t.Records}};
  Json list = Json::array();
  for (const TRescueDatabase& d : m.Databases) {
    list.push_back(DatabaseToJson(d));
  }
  doc["databases"] = list;
  // The output is indented by two spaces and non-ASCII text is kept as UTF-8. Invalid UTF-8 is
  // replaced instead of throwing, and a final newline ends the file.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool ParseManifest(const std::string& text, TRescueManifest& m, std::string& problem) {
  // The reset means nothing of an earlier value survives. After a failure part way through, `m`
  // may still hold the fields read before the failing one.
  m = TRescueManifest();
  try {
    const Json doc = Json::parse(text);
    // The list of databases is the only part that is required. Every other key is optional.
    if (!doc.is_object() || !doc.contains("databases") || !doc["databases"].is_array()) {
      problem = "it holds no list of databases";
      return false;
    }
    m.Program = doc.value("program", "");
    m.Version = doc.value("version", "");
    m.Tree = doc.value("tree", "");
    m.Started = doc.value("started", "");
    m.Finished = doc.value("finished", "");
    m.Interrupted = doc.value("interrupted", false);
    m.Planned = doc.value("databasesPlanned", 0LL);
    if (doc.contains("shard") && doc["shard"].is_object()) {
      m.ShardIndex = doc["shard"].value("index", 0);
      m.ShardCount = doc["shard"].value("count", 0);
    }
    if (doc.contains("walkProblems") && doc["walkProblems"].is_array())
      for (const Json& p : doc["walkProblems"]) m.WalkProblems.push_back(p.get<std::string>());
    if (doc.contains("goneFromTree") && doc["goneFromTree"].is_array())
      for (const Json& g : doc["goneFromTree"])
        m.Gone.push_back({g.value("folder", ""), g.value("dictionary", ""), g.value("output", "")});
    for (const Json& j : doc["databases"]) {
      m.Databases.push_back(DatabaseFromJson(j));
    }
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
  return true;
}

// The record pairs the tree with one database. That database takes the same shape it has in the
// manifest's "databases" list.
std::string DatabaseRecordJson(const std::string& tree, const TRescueDatabase& database) {
  Json doc;
  doc["tree"] = tree;
  doc["database"] = DatabaseToJson(database);
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool ParseDatabaseRecord(const std::string& text, std::string& tree, TRescueDatabase& database,
                         std::string& problem) {
  try {
    const Json doc = Json::parse(text);
    if (!doc.is_object() || !doc.contains("database") || !doc["database"].is_object()) {
      problem = "it is no record of a database";
      return false;
    }
    // `tree` is assigned before the database is read. If DatabaseFromJson then throws, `tree` is
    // already changed while `database` is not.
    tree = doc.value("tree", "");
    database = DatabaseFromJson(doc["database"]);
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
  return true;
}
