// The forms a script made for a database exports, and why the others are not.
#include "export/inspect/formchoice.h"

#include <map>

#include "common/codepage.h"
#include "common/genutils.h"
#include "delib/catalog.h"
#include "export/core/tableentry.h"

namespace {

// Only space and tab count as blanks here.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Why the console cannot export `info`'s form; empty when it can.
std::string WhyNotExportable(const TFormInfo& info) {
  if (info.DefinitionElsewhere)
    return "a system form whose definition lies in the DataEase program folder, which the console does not use";
  // A negative field count marks a definition that could not be read; with a problem text but no
  // definition file named, the text stands alone, otherwise it follows a prefix.
  if (info.Fields < 0) {
    if (!info.DefinitionProblem.empty() && info.DefinitionFile.empty()) return info.DefinitionProblem;
    return "its definition cannot be read: " + info.DefinitionProblem;
  }
  if (info.Fields == 0) return "its definition holds no fields";
  // A negative Live marks an unreadable data file; the checks run in this order, so the first that
  // fails gives the reason.
  if (info.Live < 0) return "its data file cannot be read: " + info.DataProblem;
  return std::string();
}

}  // namespace

std::string WhyNotAKey(const std::string& name) {
  if (name.empty()) return "its name is empty";
  if (name.find('=') != std::string::npos) return "its name holds '=', which ends a script's table name";
  if (name.find_first_of("\r\n") != std::string::npos) return "its name holds a line break";
  // The name is not empty here, since the first check returned for that, so front() and back() are
  // defined.
  if (IsBlank(name.front()) || IsBlank(name.back()))
    return "its name starts or ends with a blank, which a script does not keep";
  if (name.front() == ';' || name.front() == '[')
    return std::string("its name starts with '") + name.front() + "', which a script reads as a comment or a section";
  return std::string();
}

std::vector<TFormChoice> ChooseScriptForms(TDEInfoRec& db, bool lossless, int codePage, bool portableNames) {
  std::vector<TFormChoice> choices;
  std::map<std::string, std::string> outputs;  // upper-cased output file name -> the form that has it
  // Forms are walked in catalog order, so an earlier form claims an output name before a later
  // one.
  for (TFormRec* form = db.FirstForm(); form; form = form->Next) {
    TFormChoice choice;
    choice.Form = form;
    choice.Key = lossless ? StoredTextToUtf8(form->Name, codePage) : form->Name;
    // The test runs on the stored name, not on Key, even when Key was converted to UTF-8.
    std::string why = WhyNotAKey(form->Name);
    // FindForm gives the first form with this name, so any other result means an earlier form has
    // it.
    if (why.empty() && db.FindForm(form->Name) != form)
      why = "an earlier form has the same name (a-z compared without case): the script would export that one";
    // Output names are compared upper-cased, so two that differ only in the case of a-z collide.
    const std::string outputName = UpperAZ(OutputName(choice.Key, portableNames));
    if (why.empty() && outputName.empty()) why = "its name gives no output file name";
    if (why.empty()) {
      const auto taken = outputs.find(outputName);
      if (taken != outputs.end()) why = "its output file would be that of the form " + taken->second;
    }
    if (why.empty()) {
      // Inspection runs only for a form whose name passed, so Info keeps its default for the
      // others.
      choice.Info = InspectForm(*form, false);  // whether the data file opens and is whole; no count needed
      why = WhyNotExportable(choice.Info);
    }
    // Only an exported form claims its output name; a skipped form does not block a later one with
    // the same output.
    if (why.empty()) outputs[outputName] = choice.Key;
    choice.Why = why;
    choices.push_back(std::move(choice));
  }
  return choices;
}
