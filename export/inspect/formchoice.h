// Which forms of a database a script made for it exports: every form whose
// name a script can hold, whose definition and data file can be read and
// whose output file no earlier form takes. --make-script writes the others as
// comment lines that say why; a rescue lists them as skipped.
#pragma once

#include <string>
#include <vector>

#include "delib/inspection.h"

class TDEInfoRec;
class TFormRec;

struct TFormChoice {
  TFormRec* Form = nullptr;
  std::string Key;  // the name as the script holds it: stored bytes, or UTF-8 for a lossless script
  std::string Why;  // why the form is not exported; empty when it is
  TFormInfo Info;   // the form's definition and data file, when its name passed (Why about them, or empty)
};

// Every form of `db` in catalog order. `lossless`: names converted to UTF-8
// from `codePage`, as a lossless script writes them. `portableNames`: two forms
// whose outputs have one PortableName are told apart as when one has one OutputName.
std::vector<TFormChoice> ChooseScriptForms(TDEInfoRec& db, bool lossless, int codePage, bool portableNames = false);

// Why `name` cannot be a key of a script's [Tables] section as it stands
// (the INI reader would not give it back unchanged); empty when it can.
std::string WhyNotAKey(const std::string& name);
