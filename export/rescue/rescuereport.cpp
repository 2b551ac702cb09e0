// The report of a rescue: one HTML page with its style and its chart inside,
// no script and nothing fetched, that opens from disk in any browser. Totals
// first, then the problems, then every database with its forms.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "export/rescue/rescuereport.h"

namespace {

// A separator goes before digit i whenever the digits left from i are a multiple of three. For
// seven digits that is before i = 1 and i = 4, so 1234567 prints as 1 234 567.
std::string Number(long long n) {
  // Thousands set apart with a narrow no-break space (U+202F): plain text,
  // escaped like any other.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += "\xE2\x80\xAF";
    text += digits[i];
  }
  return n < 0 ? "-" + text : text;
}

// A link to `rel` (relative to the output folder, where the report lies).
std::string Link(const std::string& rel, const std::string& text) {
  // Letters, digits, "-_.~" and '/' pass unchanged, and every other byte becomes %XX. For example,
  // "my db/F 1.txt" becomes "my%20db/F%201.txt".
  std::string href;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : rel) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string("-_.~/").find(static_cast<char>(c)) != std::string::npos) {
      href += static_cast<char>(c);
    } else {
      href += '%';
      href += kHex[c >> 4];
      href += kHex[c & 15];
    }
  }
  return "<a href=\"" + HtmlEscape(href) + "\">" + HtmlEscape(text) + "</a>";
}

std::string BaseName(const std::string& rel) {
  // For example, "out/a/F.txt" gives "F.txt", and a name without '/' is returned whole.
  const size_t at = rel.rfind('/');
  return at == std::string::npos ? rel : rel.substr(at + 1);
}

std::string Where(const TRescueDatabase& d) {
  // The tree's own folder shows as ".", as in "./X.DBM".
  return (d.Folder.empty() ? std::string(".") : d.Folder) + "/" + d.Dictionary;
}

// One warning of a form: what the detail shows, and what the Problems table
// groups it by (the same kind at any count, the counts added up).
struct TWarning {
  // The wording shown for this one form, which may include its own counts.
  std::string Text;       // "the data file holds 2 of the 5 records its form lists"
  // A non-negative Count is added into its group's sum.
  long long Count = -1;   // -1: not counted
  // Noun and Why are the group's key together with the row's What.
  std::string Noun, Why;  // the group's reason: Count Noun(s) Why, or Why alone
};

// The noun is made plural by adding "s" unless n is exactly 1, so 0 gives "0 records".
std::string Counted(long long n, const std::string& noun) { return Number(n) + " " + noun + (n == 1 ? "" : "s"); }

std::vector<TWarning> FormWarnings(const TRescueForm& f) {
  std::vector<TWarning> list;
  if (f.ShortDataFile) {
    // A count is given only when both figures are known and Read does not exceed Given. Given 5
    // and Read 2 count 3 records missing; otherwise the warning goes uncounted.
    if (f.Given >= 0 && f.Read >= 0 && f.Read <= f.Given)
      list.push_back({"the data file holds " + Number(f.Read) + " of the " + Number(f.Given) +
                          " records its form lists",
                      f.Given - f.Read, "record", "missing: the data file ends before the records its form lists"});
    else
      list.push_back({"the data file ends before the records its form lists", -1, "",
                      "the data file ends before the records its form lists"});
  }
  // A form that was not exported yet has a known, positive Given counts every given record as not
  // written.
  if (f.Status != "exported" && f.Given > 0)
    list.push_back({Counted(f.Given, "record") + " given by the dictionary not written", f.Given, "record",
                    "given by the dictionary not written"});
  if (f.ValuesKeptAsStored > 0)
    list.push_back({Counted(f.ValuesKeptAsStored, "value") + " kept as stored in the text", f.ValuesKeptAsStored,
                    "value", "kept as stored in the text"});
  if (f.ValuesSetToNull > 0)
    list.push_back({Counted(f.ValuesSetToNull, "value") + " set to NULL in SQLite", f.ValuesSetToNull, "value",
                    "set to NULL in SQLite"});
  return list;
}

// The form's warnings are joined with "; " in the order FormWarnings produces them.
std::string Warnings(const TRescueForm& f) {
  std::string text;
  for (const TWarning& w : FormWarnings(f)) text += (text.empty() ? "" : "; ") + w.Text;
  return text;
}

// The values of a form named in the manifest, folded under one line: record,
// field, what became of it and what its field stores (escaped already, see
// ShownStored); empty when none is named.
std::string NamedValues(const TRescueForm& f) {
  if (f.NamedValues.empty()) return std::string();
  long long kept = 0, nulls = 0;
  // Every What other than "setToNull" is tallied as kept.
  for (const TRescueValue& v : f.NamedValues) ++(v.What == "setToNull" ? nulls : kept);
  std::string summary;
  // A part is left out when nothing of that kind is named. When fewer are named than counted, the
  // part reads "the first 20 of 57 values kept as stored". max() keeps the count from falling
  // below the number named.
  auto part = [&summary](long long named, long long count, const char* what) {
    if (named == 0) return;
    summary += (summary.empty() ? "" : ", ") + (named < count ? "the first " + Number(named) + " of " : std::string()) +
               Counted(count, "value") + " " + what;
  };
  part(kept, std::max(kept, f.ValuesKeptAsStored), "kept as stored");
  part(nulls, std::max(nulls, f.ValuesSetToNull), "set to NULL");
  std::string h = "<details class=\"named\"><summary>" + summary +
                  "</summary><table><tr><th>Record</th><th>Field</th><th>What</th><th>Stored</th></tr>\n";
  for (const TRescueValue& v : f.NamedValues) {
    // An unrecognised What is shown as it stands.
    const std::string what = v.What == "setToNull"      ? "set to NULL in SQLite"
                             : v.What == "keptAsStored" ? "kept as stored in the text"
                                                        : v.What;
    // Stored is already free of control bytes after ShownStored, but is still HTML-escaped here
    // like every other field.
    h += "<tr><td class=\"n\">" + Number(v.Record) + "</td><td class=\"w\">" + HtmlEscape(v.Field) + "</td><td>" +
         HtmlEscape(what) + "</td><td class=\"w\"><code class=\"stored\">" + HtmlEscape(v.Stored) +
         "</code></td></tr>\n";
  }
  return h + "</table></details>";
}

// `text` (an error) with the path of the database's own folder left out where
// it begins with it, so that the same fault of many databases reads alike:
// "RDRRAAAA.DBM: file is shorter ..." is "file is shorter ..." of its dictionary.
std::string InDatabase(const std::string& text, const std::string& tree, const TRescueDatabase& d) {
  // The prefix is the tree, the database's folder and a final '/'. '/' and '\' match each other,
  // so "C:\t\a\X.DBM: bad" with tree "C:/t" and folder "a" leaves "bad".
  std::string folder = tree;
  if (!d.Folder.empty()) folder += "/" + d.Folder;
  folder += "/";
  auto same = [](char a, char b) { return a == b || ((a == '/' || a == '\\') && (b == '/' || b == '\\')); };
  // Text that does not start with the whole prefix, or is no longer than it, is returned
  // unchanged.
  if (text.size() <= folder.size() || !std::equal(folder.begin(), folder.end(), text.begin(), same)) return text;
  std::string rest = text.substr(folder.size());
  const std::string own = d.Dictionary + ": ";
  // A "Dictionary: " left right after the folder is dropped as well; anything else stays.
  return rest.compare(0, own.size(), own) == 0 ? rest.substr(own.size()) : rest;
}

// Narrow windows: the tables wrap long names anywhere rather than run past
// the edge, and the number columns take only their digits' width. Printed:
// the summary (totals, problems, chart) on its own pages, then the detail
// of every database in a smaller, denser type.
const char* kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif;margin:2em auto;max-width:1100px;color:#222;padding:0 1em}
h1{font-size:1.6em;margin-bottom:.2em;overflow-wrap:anywhere}h2{margin-top:1.6em;border-bottom:1px solid #ccc;padding-bottom:.2em}
.meta{color:#555;font-size:.9em;overflow-wrap:anywhere}
.totals{display:flex;gap:1em;flex-wrap:wrap;margin:1em 0}
.total{border:1px solid #ccc;border-radius:6px;padding:.6em 1em;min-width:7em}
.total b{display:block;font-size:1.6em}
.complete{color:#1a7f37}.incomplete{color:#9a6700}.failed{color:#cf222e}
.scroll{overflow-x:auto;margin:.5em 0 1em}
table{border-collapse:collapse;width:100%}
th,td{border:1px solid #ddd;padding:.3em .5em;text-align:left;vertical-align:top;font-size:.9em;overflow-wrap:anywhere}
th{background:#f4f4f4;white-space:nowrap}
td.n{white-space:nowrap;width:1%;text-align:right;font-variant-numeric:tabular-nums}
td.s{width:1%;overflow-wrap:normal}
td.f{min-width:min(15em,34vw)}
.legend{display:flex;gap:1.2em;flex-wrap:wrap;font-size:.9em;margin:.3em 0}
.key{display:inline-block;width:.9em;height:.9em;margin-right:.35em;vertical-align:-.1em}
.bars{font-size:.9em}.bar{display:flex;align-items:center;gap:.5em;margin:.15em 0}
.bar .label{flex:0 0 40%;text-align:right;overflow-wrap:anywhere}
.bar .label small{color:#555;font-size:.85em}
.bar .track{flex:1 1 auto;display:flex;align-items:center;gap:.4em;min-width:0}
.bar .fill{height:.9em;min-width:2px}
.db{margin-top:1.2em}.db h3{margin-bottom:.2em;overflow-wrap:anywhere}
code{font-size:.9em}
.named summary{cursor:pointer}.named table{width:auto;margin:.3em 0}code.stored{white-space:pre-wrap;background:#f4f4f4}
@media (max-width:700px){body{margin:1em auto}.bar .label{flex-basis:45%}th,td{padding:.25em .3em}}
@page{margin:12mm}
@media print{
body{margin:0;max-width:none;padding:0;font-size:10pt}
a{color:inherit;text-decoration:none}
.scroll{overflow:visible}
h2{break-after:avoid}tr,.bar{break-inside:avoid}
.total{padding:.3em .7em}.total b{font-size:1.3em}
.bars{font-size:9pt}.bar{margin:0}.bar .fill{height:.7em}
.detail{break-before:page}
.db{break-inside:avoid;margin-top:.5em}.db h3{font-size:1em;margin:0}
.db p{margin:0}.db .meta{font-size:8pt;margin:0 0 .15em}.db .scroll{margin:0}
.db table{table-layout:fixed}.db th{width:6%}.db th:first-child{width:30%}.db th:nth-child(2){width:8%}.db th:last-child{width:auto}
.db th,.db td{font-size:7.5pt;padding:0 .3em}.db td.f br{display:none}.db td.f small{margin-left:.6em;color:#555}
}
)";

const char* Colour(const std::string& status) {
  // Every status other than complete or failed gets the incomplete colour.
  return status == "complete" ? "#2da44e" : status == "failed" ? "#cf222e" : "#d4a72c";
}

// Bars of the databases with the most records (the largest kChartRows), with
// a legend: text at the page's own size, readable at any width.
std::string Chart(const TRescueManifest& m) {
  constexpr size_t kChartRows = 40;
  const size_t n = m.Databases.size();
  if (n == 0) return "<p>No database was found.</p>\n";
  std::vector<const TRescueDatabase*> order;
  for (const TRescueDatabase& d : m.Databases) order.push_back(&d);
  // The sort is descending and stable, so databases with equal records keep their manifest order
  // before the cut to 40.
  std::stable_sort(order.begin(), order.end(),
                   [](const TRescueDatabase* a, const TRescueDatabase* b) { return a->Records() > b->Records(); });
  if (order.size() > kChartRows) order.resize(kChartRows);
  // Starting at 1 avoids dividing by zero when every charted database has no records.
  long long most = 1;
  for (const TRescueDatabase* d : order) most = std::max(most, d->Records());
  std::string h = "<div class=\"legend\">";
  for (const char* status : {"complete", "incomplete", "failed"})
    h += std::string("<span><span class=\"key\" style=\"background:") + Colour(status) + "\"></span>" + status +
         "</span>";
  h += "</div>\n";
  if (n > order.size())
    h += "<p class=\"meta\">The " + std::to_string(order.size()) + " databases with the most records, of " +
         Number(static_cast<long long>(n)) + ".</p>\n";
  h += "<div class=\"bars\" role=\"img\" aria-label=\"Records per database\">\n";
  for (const TRescueDatabase* d : order) {
    // Bars span at most 85% of the track, leaving room for the number beside them. 500 records
    // against a most of 2000 gives "21.3%".
    const double share = static_cast<double>(d->Records()) / static_cast<double>(most) * 85.0;
    char width[32];
    std::snprintf(width, sizeof width, "%.1f%%", share);
    h += "<div class=\"bar\"><span class=\"label\">" + HtmlEscape(d->Name.empty() ? d->Dictionary : d->Name) +
         " <small>" + HtmlEscape(Where(*d)) + "</small></span><span class=\"track\"><span class=\"fill\" style=\"width:" +
         width + ";background:" +
         Colour(d->Status) + "\"></span>" + Number(d->Records()) + "</span></div>\n";
  }
  h += "</div>\n";
  return h;
}

}  // namespace

// Both quote characters are escaped, so the result is safe inside a double- or single-quoted
// attribute as well as in text.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string RescueReportHtml(const TRescueManifest& m) {
  const TRescueTotals t = m.Totals();
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>Rescue of " + HtmlEscape(m.Tree) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  h += "<h1>Rescue of " + HtmlEscape(m.Tree) + "</h1>\n";
  // When the number planned is known, the interrupted note reads "interrupted after 3 of 10
  // databases"; otherwise only the count done is given.
  h += "<p class=\"meta\">" + HtmlEscape(m.Program + " " + m.Version) + " &middot; started " +
       HtmlEscape(m.Started) + " &middot; finished " + HtmlEscape(m.Finished) +
       (m.Interrupted ? " &middot; <b class=\"failed\">interrupted after " +
                            (m.Planned > 0 ? Number(t.Databases) + " of " + Counted(m.Planned, "database")
                                           : Counted(t.Databases, "database")) +
                            ": run it again to finish</b>"
                      : std::string()) + "</p>\n";

  h += "<div class=\"totals\">";
  auto total = [&h](const std::string& label, long long n, const char* cls) {
    h += std::string("<div class=\"total ") + cls + "\"><b>" + Number(n) + "</b>" + label + "</div>";
  };
  total("databases", t.Databases, "");
  total("complete", t.Complete, "complete");
  total("incomplete", t.Incomplete, "incomplete");
  total("failed", t.Failed, "failed");
  total("forms", t.Forms, "");
  total("records", t.Records, "");
  h += "</div>\n";

  // The problems, each with its reason. Problems of one kind are one row,
  // naming where (the first few places) and how often; counted ones (values,
  // records) add up their counts. The most frequent come first.
  h += "<h2>Problems</h2>\n";
  // One row of the Problems table. What, Why and Noun together identify the row; Where lists each
  // place in the order found.
  struct TGroup {
    std::string What, Why, Class, Noun;
    long long Sum = 0;
    std::vector<std::string> Where;
    // A counted group puts its summed count before Why. Two forms with 3 and 4 values kept give "7
    // values kept as stored in the text".
    std::string Reason() const { return Noun.empty() ? Why : Counted(Sum, Noun) + " " + Why; }
  };
  std::vector<TGroup> groups;
  // A linear search finds the group with the same key. The class of its first occurrence is kept,
  // and `count` adds into Sum.
  auto problem = [&groups](const std::string& where, const std::string& what, const std::string& why, const char* cls,
                           const std::string& noun = std::string(), long long count = 0) {
    for (TGroup& g : groups) {
      if (g.What == what && g.Why == why && g.Noun == noun) {
        g.Where.push_back(where);
        g.Sum += count;
        return;
      }
    }
    groups.push_back({what, why, cls, noun, count, {where}});
  };
  for (const std::string& p : m.WalkProblems) problem("(walk)", "not read", p, "failed");
  for (const TRescueManifest::TGone& g : m.Gone)
    problem((g.Folder.empty() ? std::string(".") : g.Folder) + "/" + g.Dictionary, "gone from the tree",
            "its outputs in " + g.Output + " are kept, outside this manifest", "incomplete");
  for (const TRescueDatabase& d : m.Databases) {
    // Error is used only for a failed database; for any other status it is not shown as a problem.
    if (d.Status == "failed") problem(Where(d), "database failed", InDatabase(d.Error, m.Tree, d), "failed");
    for (const std::string& f : d.ReplacedOutputs)
      problem(Where(d), "output replaced", f + " had changed since the run that wrote it: written again", "incomplete");
    for (const std::string& p : d.Problems)
      problem(Where(d), "database incomplete", InDatabase(p, m.Tree, d), "incomplete");
    for (const TRescueForm& f : d.Forms) {
      const std::string where = Where(d) + ": " + f.Name;
      // A system form that was not exported is left out of the problems, since it does not stop
      // the database being complete.
      if (f.Status != "exported" && !f.SystemForm)
        problem(where, "form " + f.Status, InDatabase(f.Reason, m.Tree, d),
                f.Status == "failed" ? "failed" : "incomplete");
      // Counted warnings sum their counts into one group. Uncounted ones group by their reason
      // alone.
      for (const TWarning& w : FormWarnings(f))
        if (w.Count >= 0)
          problem(where, "warning", w.Why, "incomplete", w.Noun, w.Count);
        else
          problem(where, "warning", w.Why, "incomplete");
    }
  }
  // Groups with more places come first. The stable sort keeps the order first seen among groups
  // with as many places.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const TGroup& a, const TGroup& b) { return a.Where.size() > b.Where.size(); });
  constexpr size_t kPlaces = 4;
  std::string rows;
  for (const TGroup& g : groups) {
    std::string where;
    for (size_t i = 0; i < g.Where.size() && i < kPlaces; ++i) where += (i ? ", " : "") + HtmlEscape(g.Where[i]);
    // At most four places are named, then "and N more". The Times column still counts all of them.
    if (g.Where.size() > kPlaces) where += " and " + Number(static_cast<long long>(g.Where.size() - kPlaces)) + " more";
    rows += "<tr><td class=\"n\">" + Number(static_cast<long long>(g.Where.size())) + "</td><td>" + where +
            "</td><td class=\"s " + g.Class + "\">" + HtmlEscape(g.What) + "</td><td>" +
            HtmlEscape(g.Reason()) + "</td></tr>\n";
  }
  // Rows are empty only when nothing at all was grouped, walk problems and gone databases
  // included.
  if (rows.empty()) {
    h += "<p class=\"complete\">None: every database was rescued whole.</p>\n";
  } else {
    h += "<div class=\"scroll\"><table><tr><th>Times</th><th>Where</th><th>What</th><th>Reason</th></tr>\n" +
         rows + "</table></div>\n";
  }

  // The chart comes after the problems, so both stay in the summary that precedes the detail.
  h += "<h2>Records per database</h2>\n" + Chart(m);

  // The "detail" class starts a new page when printed, keeping the summary on its own pages.
  h += "<h2 class=\"detail\">Databases</h2>\n";
  for (const TRescueDatabase& d : m.Databases) {
    // The status is escaped a second time for use as the class, which picks its colour from the
    // style.
    h += "<div class=\"db\"><h3>" + HtmlEscape(d.Name.empty() ? d.Dictionary : d.Name) + " <small class=\"" +
         HtmlEscape(d.Status) + "\">" + HtmlEscape(d.Status) + (d.Reused ? ", reused" : "") + "</small></h3>\n";
    // A failed database: its error, and only what is known of it.
    if (d.Status == "failed") h += "<p class=\"failed\">" + HtmlEscape(d.Error) + "</p>\n";
    h += "<p class=\"meta\">" + HtmlEscape(Where(d)) + " &middot; release " +
         HtmlEscape(d.Release.empty() ? std::string("not known") : d.Release);
    // A failed database with no known release leaves out code page and record count, since neither
    // was read.
    if (d.Status != "failed" || !d.Release.empty())
      h += " &middot; code page " + std::to_string(d.CodePage) + " &middot; " + Number(d.Records()) + " records";
    // The links are relative to the output folder, where the report lies, so they open from disk.
    for (const TRescueFile& f : d.Outputs) h += " &middot; " + Link(f.File, BaseName(f.File));
    h += "</p>\n";
    if (!d.Forms.empty()) {
      h += "<div class=\"scroll\"><table><tr><th>Form, text file</th><th>Status</th><th>Live</th><th>Deleted</th>"
           "<th>Cols</th>"
           "<th>Notes</th></tr>\n";
      for (const TRescueForm& f : d.Forms) {
        std::string file;
        for (const TRescueFile& o : f.Outputs) file += "<br><small>" + Link(o.File, BaseName(o.File)) + "</small>";
        std::string notes = f.Reason;
        const std::string w = Warnings(f);
        if (!w.empty()) notes += (notes.empty() ? "" : "; ") + w;
        // An exported form that carries warnings is coloured as incomplete, and a skipped form
        // likewise.
        const char* cls = f.Status == "exported" ? (w.empty() ? "complete" : "incomplete")
                                                 : f.Status == "failed" ? "failed" : "incomplete";
        h += "<tr><td class=\"f\">" + HtmlEscape(f.Name) + file + "</td><td class=\"s " + cls + "\">" +
             HtmlEscape(f.Status) + "</td><td class=\"n\">" + Number(f.Live) + "</td><td class=\"n\">" +
             Number(f.Deleted) + "</td><td class=\"n\">" + std::to_string(f.Columns) + "</td><td>" +
             HtmlEscape(notes) + "</td></tr>\n";
        const std::string named = NamedValues(f);
        // Named values take a row of their own spanning all six columns, under the form they
        // belong to.
        if (!named.empty()) h += "<tr><td colspan=\"6\">" + named + "</td></tr>\n";
      }
      h += "</table></div>\n";
    }
    h += "</div>\n";
  }
  // The page itself shows no checksums, only this pointer to the manifest beside it.
  h += "<p class=\"meta\">Checksums (SHA-256) of every file read and written are in manifest.json beside this "
       "page.</p>\n</body>\n</html>\n";
  return h;
}
