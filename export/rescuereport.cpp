// The report of a rescue: one HTML page with its style and its chart inside,
// no script and nothing fetched, that opens from disk in any browser. Totals
// first, then the problems, then every database with its forms.
#include <algorithm>
#include <cstdio>
#include <string>

#include "export/formoutput.h"
#include "export/rescue.h"

namespace {

// Works on the digits of the magnitude and puts the sign back at the end. For 1234567 there are 7
// digits, and (7 - i) % 3 == 0 at i = 1 and i = 4, which gives "1&#8201;234&#8201;567".
std::string Number(long long n) {
  // Thousands set apart with a thin space for reading.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // The i > 0 test keeps a separator off the front when the digit count is a multiple of three.
    // For "123456", i = 0 would otherwise qualify.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += "&#8201;";
    text += digits[i];
  }
  return n < 0 ? "-" + text : text;
}

// A link to `rel` (relative to the output folder, where the report lies).
std::string Link(const std::string& rel, const std::string& text) {
  // Letters, digits, "-_.~" and "/" are kept, so the path's folders still separate. Every other
  // byte is written as %XX, each byte of a multi-byte UTF-8 character on its own.
  std::string href;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : rel) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string("-_.~/").find(static_cast<char>(c)) != std::string::npos) {
      href += static_cast<char>(c);
    } else {
      href += '%';
      // High nibble, then low nibble, in upper-case hex. A space (0x20) becomes "%20".
      href += kHex[c >> 4];
      href += kHex[c & 15];
    }
  }
  return "<a href=\"" + HtmlEscape(href) + "\">" + HtmlEscape(text) + "</a>";
}

// Gives the text after the last '/', or the whole string when there is none.
std::string BaseName(const std::string& rel) {
  const size_t at = rel.rfind('/');
  return at == std::string::npos ? rel : rel.substr(at + 1);
}

// A database at the top of the tree shows "." as its folder, giving "./" followed by the
// dictionary name.
std::string Where(const TRescueDatabase& d) {
  return (d.Folder.empty() ? std::string(".") : d.Folder) + "/" + d.Dictionary;
}

// Joins the form's warnings with "; " and returns an empty string when there are none. Both the
// problems table and each form's notes are built from it, so the two always agree.
std::string Warnings(const TRescueForm& f) {
  std::string text;
  auto add = [&text](const std::string& s) { text += (text.empty() ? "" : "; ") + s; };
  if (f.ShortDataFile) add("the data file ends before the records its form lists");
  if (f.ValuesKeptAsStored > 0) add(CountOf(f.ValuesKeptAsStored, "value") + " kept as stored in the text");
  if (f.ValuesSetToNull > 0) add(CountOf(f.ValuesSetToNull, "value") + " set to NULL in SQLite");
  return text;
}

// The classes complete, incomplete and failed are the ones the page writes in class attributes,
// both from fixed strings and from status text. A status spelled any other way gets no colour from
// these rules.
const char* kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif;margin:2em auto;max-width:1100px;color:#222;padding:0 1em}
h1{font-size:1.6em;margin-bottom:.2em}h2{margin-top:1.6em;border-bottom:1px solid #ccc;padding-bottom:.2em}
.meta{color:#555;font-size:.9em}
.totals{display:flex;gap:1em;flex-wrap:wrap;margin:1em 0}
.total{border:1px solid #ccc;border-radius:6px;padding:.6em 1em;min-width:7em}
.total b{display:block;font-size:1.6em}
.complete{color:#1a7f37}.incomplete{color:#9a6700}.failed{color:#cf222e}
table{border-collapse:collapse;width:100%;margin:.5em 0 1em}
th,td{border:1px solid #ddd;padding:.3em .5em;text-align:left;vertical-align:top;font-size:.9em}
th{background:#f4f4f4}td.n{text-align:right;font-variant-numeric:tabular-nums}
.db{margin-top:1.2em}.db h3{margin-bottom:.2em}
code{font-size:.9em}
@media print{a{color:inherit;text-decoration:none}}
)";

// Each bar's width is scaled to the largest record count. `most` starts at 1, so all-zero counts
// never divide by zero. With most = 1000 and records = 250, the bar is 0.25 * 540 = 135 units
// wide. The viewBox is 430 + 540 + 90 = 1060 wide, which leaves room for the count after the
// longest bar.
std::string Chart(const TRescueManifest& m) {
  const size_t n = m.Databases.size();
  if (n == 0) return "<p>No database was found.</p>\n";
  long long most = 1;
  for (const TRescueDatabase& d : m.Databases) most = std::max(most, d.Records());
  const int row = 22, label = 430, width = 540;
  const int height = static_cast<int>(n) * row + 10;
  const std::string box = std::to_string(label + width + 90) + " " + std::to_string(height);
  // As wide as the page, the drawing scaled to it.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + box +
                    "\" width=\"100%\" role=\"img\" aria-label=\"Records per database\">\n";
  for (size_t i = 0; i < n; ++i) {
    const TRescueDatabase& d = m.Databases[i];
    const int y = static_cast<int>(i) * row + 5;
    const long long records = d.Records();
    // A zero count still gets a bar of width 1, drawn by the std::max below.
    const int bar = static_cast<int>(static_cast<double>(records) / static_cast<double>(most) * width);
    // Any status other than "complete" or "failed" is drawn amber.
    const char* colour = d.Status == "complete" ? "#2da44e" : d.Status == "failed" ? "#cf222e" : "#d4a72c";
    std::string name = d.Name.empty() ? d.Dictionary : d.Name;
    svg += "<text x=\"" + std::to_string(label - 6) + "\" y=\"" + std::to_string(y + 15) +
           "\" text-anchor=\"end\" font-size=\"12\">" + HtmlEscape(Where(d) + "  " + name) + "</text>";
    svg += "<rect x=\"" + std::to_string(label) + "\" y=\"" + std::to_string(y + 3) + "\" width=\"" +
           std::to_string(std::max(bar, 1)) + "\" height=\"15\" fill=\"" + colour + "\"/>";
    svg += "<text x=\"" + std::to_string(label + std::max(bar, 1) + 6) + "\" y=\"" + std::to_string(y + 15) +
           "\" font-size=\"12\">" + std::to_string(records) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace

// Works byte by byte. Bytes of multi-byte UTF-8 characters pass through unchanged, since none of
// them equals one of the five ASCII characters replaced.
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

// Builds the page in order: head with style, totals, problems table, chart, a section per
// database, then a closing note.
std::string RescueReportHtml(const TRescueManifest& m) {
  const TRescueTotals t = m.Totals();
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>Rescue of " + HtmlEscape(m.Tree) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  h += "<h1>Rescue of " + HtmlEscape(m.Tree) + "</h1>\n";
  // An interrupted run is flagged in the header line with the "failed" colour.
  h += "<p class=\"meta\">" + HtmlEscape(m.Program + " " + m.Version) + " &middot; started " +
       HtmlEscape(m.Started) + " &middot; finished " + HtmlEscape(m.Finished) +
       (m.Interrupted ? " &middot; <b class=\"failed\">interrupted: run it again to finish</b>" : "") + "</p>\n";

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

  // The problems, each with its reason.
  h += "<h2>Problems</h2>\n";
  std::string rows;
  // Rows are gathered first, so the table is written only when there is at least one problem.
  auto problem = [&rows](const std::string& where, const std::string& what, const std::string& why, const char* cls) {
    rows += "<tr><td>" + HtmlEscape(where) + "</td><td class=\"" + cls + "\">" + HtmlEscape(what) + "</td><td>" +
            HtmlEscape(why) + "</td></tr>\n";
  };
  // Rows come in this order: walk problems, then for each database its failure, its own problems,
  // and for each form a status other than "exported", then the form's warnings.
  for (const std::string& p : m.WalkProblems) problem("(walk)", "not read", p, "failed");
  for (const TRescueDatabase& d : m.Databases) {
    if (d.Status == "failed") problem(Where(d), "database failed", d.Error, "failed");
    for (const std::string& p : d.Problems) problem(Where(d), "database incomplete", p, "incomplete");
    for (const TRescueForm& f : d.Forms) {
      const std::string where = Where(d) + ": " + f.Name;
      // System forms that were not exported are not listed as problems, though they still appear
      // in their database's form table.
      if (f.Status != "exported" && !f.SystemForm) problem(where, "form " + f.Status, f.Reason, f.Status == "failed" ? "failed" : "incomplete");
      const std::string w = Warnings(f);
      if (!w.empty()) problem(where, "warning", w, "incomplete");
    }
  }
  // "None" is written only when no row at all was gathered, warnings included.
  if (rows.empty()) {
    h += "<p class=\"complete\">None: every database was rescued whole.</p>\n";
  } else {
    h += "<table><tr><th>Where</th><th>What</th><th>Reason</th></tr>\n" + rows + "</table>\n";
  }

  h += "<h2>Records per database</h2>\n" + Chart(m);

  h += "<h2>Databases</h2>\n";
  for (const TRescueDatabase& d : m.Databases) {
    // The status serves both as the small text and as its class, so known statuses take their
    // colour from the style.
    h += "<div class=\"db\"><h3>" + HtmlEscape(d.Name.empty() ? d.Dictionary : d.Name) + " <small class=\"" +
         HtmlEscape(d.Status) + "\">" + HtmlEscape(d.Status) + (d.Reused ? ", reused" : "") + "</small></h3>\n";
    h += "<p class=\"meta\">" + HtmlEscape(Where(d)) + " &middot; release " + HtmlEscape(d.Release) +
         " &middot; code page " + std::to_string(d.CodePage) + " &middot; " + Number(d.Records()) + " records";
    for (const TRescueFile& f : d.Outputs) h += " &middot; " + Link(f.File, BaseName(f.File));
    h += "</p>\n";
    if (!d.Forms.empty()) {
      h += "<table><tr><th>Form</th><th>Status</th><th>Live</th><th>Deleted</th><th>Columns</th><th>Text file</th>"
           "<th>Notes</th></tr>\n";
      for (const TRescueForm& f : d.Forms) {
        std::string file;
        // A form with several outputs gets its links side by side, one after another.
        for (const TRescueFile& o : f.Outputs) file += Link(o.File, BaseName(o.File));
        std::string notes = f.Reason;
        const std::string w = Warnings(f);
        if (!w.empty()) notes += (notes.empty() ? "" : "; ") + w;
        // An exported form with warnings shows as incomplete. A failed form shows as failed. Any
        // other status shows as incomplete.
        const char* cls = f.Status == "exported" ? (w.empty() ? "complete" : "incomplete")
                                                 : f.Status == "failed" ? "failed" : "incomplete";
        h += "<tr><td>" + HtmlEscape(f.Name) + "</td><td class=\"" + cls + "\">" + HtmlEscape(f.Status) +
             "</td><td class=\"n\">" + Number(f.Live) + "</td><td class=\"n\">" + Number(f.Deleted) +
             "</td><td class=\"n\">" + std::to_string(f.Columns) + "</td><td>" + file + "</td><td>" +
             HtmlEscape(notes) + "</td></tr>\n";
      }
      h += "</table>\n";
    }
    h += "</div>\n";
  }
  h += "<p class=\"meta\">Checksums (SHA-256) of every file read and written are in manifest.json beside this "
       "page.</p>\n</body>\n</html>\n";
  return h;
}
