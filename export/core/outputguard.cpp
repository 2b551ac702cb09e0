// The output guard: database files are compared by identity and, because an
// output that does not exist yet may land on one through a file system that
// ignores letter case, by name within the same folder; earlier outputs of the
// run by path and identity.
#include "export/core/outputguard.h"

#include <exception>

#include "delib/catalog.h"
#include "delib/discovery.h"
#include "delib/definitionreaders.h"
#include "common/genutils.h"
#include "export/core/tableentry.h"

namespace {


bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The folder part of `path` (with its final separator; "." when there is none) and the name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  folder = cut == 0 ? std::string(".") : path.substr(0, cut);
  name = path.substr(cut);
}

}  // namespace

TOutputGuard::TOutputGuard(const TDEInfoRec& db) : db_(db) {}

void TOutputGuard::Guard(const std::string& path) {
  for (const TGuarded& g : guarded_) {
    if (g.Path == path) return;
  }
  TGuarded g;
  g.Path = path;
  std::string folder, name;
  SplitPath(path, folder, name);
  g.HasFolder = plat::GetFileIdentity(folder, g.Folder);
  g.UpperName = UpperAZ(name);
  // The readers find a file whose name differs in letter case too.
  g.Exists = plat::GetFileIdentity(plat::ResolveCase(path), g.Identity);
  guarded_.push_back(std::move(g));
}

void TOutputGuard::Learn() {
  learnt_ = true;
  const std::string& folder = db_.DatabasePath();
  // Every dictionary of the folder is read while a database is looked for by name.
  for (const std::string& name : plat::ListFolder(folder, kDictionaryPattern)) Guard(folder + name);
  if (!db_.DictionaryFile().empty()) Guard(folder + db_.DictionaryFile());
  for (const TFormRec* form = db_.FirstForm(); form; form = form->Next) {
    if (!form->FileName.empty()) Guard(folder + form->FileName);
    // Both definition layouts: whichever a reader may open.
    for (auto path : {NewDefinitionPath, OldDefinitionPath}) {
      try {
        const std::string definition = path(*form);
        if (!definition.empty()) Guard(definition);
      } catch (const std::exception&) {
        // A system form without a known program folder: no definition to guard.
      }
    }
  }
}

TOutputGuard::TDecision TOutputGuard::Check(const std::string& outputPath, const std::string& entry,
                                            const TFormRec* form, char selection) {
  if (!learnt_) Learn();
  TDecision decision;
  std::string folder, name;
  SplitPath(outputPath, folder, name);
  SweepFolder(folder);
  plat::FileIdentity folderId, fileId;
  const bool hasFolder = plat::GetFileIdentity(folder, folderId);
  const bool exists = plat::GetFileIdentity(outputPath, fileId);
  const std::string upperName = UpperAZ(name);

  for (const TGuarded& g : guarded_) {
    const bool sameFile = exists && g.Exists && g.Identity == fileId;
    const bool sameName = hasFolder && g.HasFolder && g.Folder == folderId && g.UpperName == upperName;
    if (sameFile || sameName) {
      decision.Verdict = TVerdict::Refuse;
      decision.Message = "the output file " + outputPath + " would replace the database file " + g.Path +
                         ": entry " + entry + " not exported";
      return decision;
    }
  }
  const std::string upperTable = UpperAZ(TableName(entry));
  for (const TOutput& o : outputs_) {
    const bool sameFile = o.Path == outputPath || (exists && o.Exists && o.Identity == fileId);
    if (!sameFile) continue;
    const bool sameForm = form != nullptr ? o.Form == form : o.Form == nullptr && o.UpperTable == upperTable;
    if (sameForm && o.Selection == selection) {
      decision.Verdict = TVerdict::Repeat;
    } else {
      decision.Verdict = TVerdict::Refuse;
      decision.Message = "the output file " + outputPath + " is already the output of the entry " + o.Entry +
                         ": entry " + entry + " not exported";
    }
    return decision;
  }
  return decision;
}

void TOutputGuard::SweepFolder(const std::string& folder) {
  for (const std::string& swept : swept_) {
    if (swept == folder) return;
  }
  swept_.push_back(folder);
  plat::RemoveLeftoverTemporaries(folder);
}

void TOutputGuard::Written(const std::string& outputPath, const std::string& entry, const TFormRec* form,
                           char selection) {
  TOutput o;
  o.Path = outputPath;
  o.Entry = entry;
  o.Form = form;
  o.UpperTable = UpperAZ(TableName(entry));
  o.Selection = selection;
  o.Exists = plat::GetFileIdentity(outputPath, o.Identity);
  outputs_.push_back(std::move(o));
}
