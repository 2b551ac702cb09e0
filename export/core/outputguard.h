// The output guard of a run: before an output file is created, makes sure it is
// none of the files of the open database and none of the outputs that the same
// run has written already. The first check in a folder also removes the
// temporary outputs that runs killed before their end left in it.
#pragma once

#include <string>
#include <vector>

#include "common/platform.h"

class TDEInfoRec;
class TFormRec;

class TOutputGuard {
 public:
  enum class TVerdict {
    Write,   // nothing stands in the way
    Repeat,  // the same form with the same selection went to this file already
    Refuse,  // the file is a database file or another entry's output: Message says which
  };
  struct TDecision {
    TVerdict Verdict = TVerdict::Write;
    std::string Message;
  };

  // Keeps a reference to `db`; its files are learnt at the first Check.
  explicit TOutputGuard(const TDEInfoRec& db);

  // Whether the output `outputPath` of `entry` (the table entry as written,
  // naming `form`, none when the form is missing, with `selection`) may be created.
  TDecision Check(const std::string& outputPath, const std::string& entry, const TFormRec* form, char selection);
  // Records an output that was created, for the checks of later entries.
  void Written(const std::string& outputPath, const std::string& entry, const TFormRec* form, char selection);

 private:
  // A file of the database: where it is, its name, and its identity when it exists.
  struct TGuarded {
    std::string Path;
    bool HasFolder = false;
    plat::FileIdentity Folder;
    std::string UpperName;
    bool Exists = false;
    plat::FileIdentity Identity;
  };
  struct TOutput {
    std::string Path;
    std::string Entry;
    const TFormRec* Form = nullptr;
    std::string UpperTable;
    char Selection = 'L';
    bool Exists = false;
    plat::FileIdentity Identity;
  };

  void Learn();
  void Guard(const std::string& path);
  // Removes the leftover temporary outputs of `folder`, once per guard.
  void SweepFolder(const std::string& folder);

  const TDEInfoRec& db_;
  bool learnt_ = false;
  std::vector<TGuarded> guarded_;
  std::vector<TOutput> outputs_;
  std::vector<std::string> swept_;
};
