// The report of a rescue, from manifests made here: what a failed database's
// section shows, the count of an interrupted run, problems of one kind in one
// row before the detail, the legend, the print layout, and nothing that runs
// or is fetched.
#include "export/rescue/rescuereport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

// The narrow no-break space that sets thousands apart.
const std::string kThousands = "\xE2\x80\xAF";

// A complete database with one exported form, Orders, whose five records are all read (4 live, 1
// deleted); its output folder is folder/name, so Database("2019", "Sales") writes under
// "2019/Sales".
TRescueDatabase Database(const std::string& folder, const std::string& name) {
  TRescueDatabase d;
  d.Folder = folder;
  d.Dictionary = "RDRRAAAA.DBM";
  d.Name = name;
  d.Release = "5.x";
  d.CodePage = 437;
  d.Output = folder + "/" + name;
  d.Status = "complete";
  TRescueForm f;
  f.Name = "Orders";
  f.Status = "exported";
  f.Live = 4;
  f.Deleted = 1;
  f.Columns = 3;
  f.Given = 5;
  f.Read = 5;
  f.Outputs.push_back({d.Output + "/Orders.csv", 10, std::string(64, '0')});
  d.Forms.push_back(f);
  return d;
}

// A failed database carries only its folder, dictionary, code page, status and error: no name, no
// release and no forms, so the report must describe it from the dictionary file alone.
TRescueDatabase Failed(const std::string& folder, const std::string& error) {
  TRescueDatabase d;
  d.Folder = folder;
  d.Dictionary = "RDRRAAAA.DBM";
  d.CodePage = 437;
  d.Status = "failed";
  d.Error = error;
  return d;
}

// The run every case starts from: tree "/archive" and fixed start and end times, with Interrupted
// and Planned left at their defaults.
TRescueManifest Manifest() {
  TRescueManifest m;
  m.Version = "1.0.0";
  m.Tree = "/archive";
  m.Started = "2026-01-01T10:00:00Z";
  m.Finished = "2026-01-01T10:05:00Z";
  return m;
}

// One report case: Make builds the manifest, each InOrder text must be found after the end of the
// text before it, and no Absent text may appear anywhere in the page.
struct TCase {
  const char* Name;
  std::function<TRescueManifest()> Make;
  std::vector<std::string> InOrder;  // each found after the one before
  std::vector<std::string> Absent;
};

// Many databases, most with the same fault at different paths and their
// warnings at different counts: a few rows, the most frequent first.
TRescueManifest ManyAlike() {
  // Of the 300 boxes, the 100 with i a multiple of 3 fail with one shared error (box0, box3, ...).
  TRescueManifest m = Manifest();
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "box" + std::to_string(i);
    if (i % 3 == 0) {
      m.Databases.push_back(
          Failed(folder, "/archive/" + folder + "/RDRRAAAA.DBM: file is shorter than its header requires (10 of 22 bytes)"));
    } else {
      // The other 200 are incomplete, holding 1 kept value for even i and 2 for odd i, 100 forms
      // of each, so 100 + 200 = 300 values, the count the merged problem row must show.
      TRescueDatabase d = Database(folder, "Ledger " + std::to_string(i));
      d.Status = "incomplete";
      d.Forms[0].ValuesKeptAsStored = 1 + i % 2;  // 1 or 2: 150 of each
      m.Databases.push_back(d);
    }
  }
  // A second, different error, which must become its own row with a count of 1 after the 100-row.
  TRescueDatabase other = Failed("odd", "/archive/odd/RDRRAAAA.DBM: not a DataEase data dictionary");
  m.Databases.push_back(other);
  return m;
}

const TCase kCases[] = {
    {"a failed database's section shows its error and no empty release",
     [] {
       // A whole database next to a failed one: the failed section is headed by its dictionary
       // name, and its empty release must read "release not known" rather than "release " followed
       // by nothing.
       TRescueManifest m = Manifest();
       m.Databases.push_back(Database("2019", "Sales"));
       m.Databases.push_back(
           Failed("2019/broken", "/archive/2019/broken/RDRRAAAA.DBM: file is shorter than its header requires (10 of 22 bytes)"));
       return m;
     },
     {"<h2 class=\"detail\">", "<h3>Sales ", "<h3>RDRRAAAA.DBM <small class=\"failed\">failed</small></h3>",
      "<p class=\"failed\">/archive/2019/broken/RDRRAAAA.DBM: file is shorter than its header requires (10 of 22 bytes)</p>",
      "2019/broken/RDRRAAAA.DBM &middot; release not known</p>"},
     {"release &middot;", "release </p>"}},
    {"an interrupted run says how many of how many databases",
     [] {
       TRescueManifest m = Manifest();
       // 813 databases done of 2008 planned: the total prints as "2 008", with kThousands as the
       // separator.
       for (int i = 0; i < 813; ++i) m.Databases.push_back(Database("d" + std::to_string(i), "Ledger"));
       m.Interrupted = true;
       m.Planned = 2008;
       return m;
     },
     {"interrupted after 813 of 2" + kThousands + "008 databases: run it again to finish"},
     {}},
    {"an interrupted run without the number planned says how many it did",
     [] {
       // Planned keeps its default here, so the line gives only the count done, singular for one
       // database, and must not fall back to " of 0 ".
       TRescueManifest m = Manifest();
       m.Databases.push_back(Database("a", "Ledger"));
       m.Interrupted = true;
       return m;
     },
     {"interrupted after 1 database: run it again to finish"},
     {" of 0 "}},
    {"a finished run says nothing of an interruption",
     [] {
       // Not interrupted and wholly rescued: the problems section shows only its "None" line.
       TRescueManifest m = Manifest();
       m.Databases.push_back(Database("a", "Ledger"));
       return m;
     },
     {"<p class=\"complete\">None: every database was rescued whole.</p>"},
     {"interrupted"}},
    {"problems of one kind are one row, the most frequent first, counts added up, before the chart and the detail",
     ManyAlike,
     {"<h2>Problems</h2>",
      // 200 forms with 1 or 2 values each: one row of 300 values
      "<td class=\"n\">200</td><td>box1/RDRRAAAA.DBM: Orders, box2/RDRRAAAA.DBM: Orders, box4/RDRRAAAA.DBM: Orders, "
      "box5/RDRRAAAA.DBM: Orders and 196 more</td><td class=\"s incomplete\">warning</td><td>300 values kept as stored "
      "in the text</td>",
      // 100 failures at 100 paths: one row, the path of the database's own folder left out
      "<td class=\"n\">100</td><td>box0/RDRRAAAA.DBM, box3/RDRRAAAA.DBM, box6/RDRRAAAA.DBM, box9/RDRRAAAA.DBM and 96 "
      "more</td><td class=\"s failed\">database failed</td><td>file is shorter than its header requires (10 of 22 "
      "bytes)</td>",
      "<td class=\"n\">1</td><td>odd/RDRRAAAA.DBM</td>", "not a DataEase data dictionary", "</table>",
      "<h2>Records per database</h2>", "<h2 class=\"detail\">Databases</h2>",
      // the detail keeps each database's own numbers and error
      "<p class=\"failed\">/archive/box0/RDRRAAAA.DBM: file is shorter", "1 value kept as stored in the text",
      "2 values kept as stored in the text"},
     {"2 values kept as stored in the text</td></tr>\n<tr><td class=\"n\">"}},
    {"a short data file: its numbers in the detail, the records missing in the problems",
     [] {
       // Two short data files, reading 2 and then 3 of the 5 records listed: the detail shows each
       // database's numbers, while the single problem row sums the missing records, 3 + 2 = 5.
       TRescueManifest m = Manifest();
       for (int i = 0; i < 2; ++i) {
         TRescueDatabase d = Database("s" + std::to_string(i), "Stock");
         d.Status = "incomplete";
         d.Forms[0].ShortDataFile = true;
         d.Forms[0].Given = 5;
         d.Forms[0].Read = 2 + i;
         m.Databases.push_back(d);
       }
       return m;
     },
     {"<td class=\"n\">2</td><td>s0/RDRRAAAA.DBM: Orders, s1/RDRRAAAA.DBM: Orders</td>",
      "<td>5 records missing: the data file ends before the records its form lists</td>",
      "the data file holds 2 of the 5 records its form lists", "the data file holds 3 of the 5 records its form lists"},
     {}},
    {"the chart has a legend and the databases' names; the summary prints before the detail's page",
     [] {
       // One complete and one failed database, so all three legend entries have a status to show.
       TRescueManifest m = Manifest();
       m.Databases.push_back(Database("a", "Ledger"));
       m.Databases.push_back(Failed("b", "/archive/b/RDRRAAAA.DBM: cannot be read"));
       return m;
     },
     {"@media print{", ".detail{break-before:page}", "</style>", "<div class=\"legend\">",
      "\"></span>complete</span>", "\"></span>incomplete</span>", "\"></span>failed</span>",
      "<span class=\"label\">Ledger <small>a/RDRRAAAA.DBM</small></span>", "<h2 class=\"detail\">"},
     {}},
    {"names and errors are escaped; nothing runs and nothing is fetched",
     [] {
       // Markup goes into the tree, a database name, a form name, a form's reason and a database
       // error; the Absent list then requires that no raw tag and no way of loading anything from
       // outside reaches the page.
       TRescueManifest m = Manifest();
       m.Tree = "/archive/<i>";
       TRescueDatabase d = Database("x", "A <script>alert(1)</script> & \"B\"");
       d.Forms[0].Name = "<img src=x>";
       d.Status = "incomplete";
       d.Forms[0].Status = "failed";
       d.Forms[0].Reason = "can't read <em>";
       m.Databases.push_back(d);
       m.Databases.push_back(Failed("y", "/archive/<i>/y/RDRRAAAA.DBM: <u>bad</u>"));
       return m;
     },
     {"<title>Rescue of /archive/&lt;i&gt;</title>", "<td>can&#39;t read &lt;em&gt;</td>", "<td>&lt;u&gt;bad&lt;/u&gt;</td>",
      "A &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;B&quot;", "&lt;img src=x&gt;"},
     {"<script", "<img", "<i>", "<u>", "<em>", "http:", "https:", "src=\"", "@import", "url("}},
};

class ReportCase : public ::testing::TestWithParam<TCase> {};

TEST_P(ReportCase, Shows) {
  // Each test builds its own manifest through Make and renders it once.
  const std::string html = RescueReportHtml(GetParam().Make());
  size_t at = 0;
  for (const std::string& part : GetParam().InOrder) {
    // Searching from `at`, the end of the previous match, makes the InOrder list check order as
    // well as presence.
    const size_t found = html.find(part, at);
    // ASSERT rather than EXPECT: once a part is missing, `at` would be wrong for every later part.
    ASSERT_NE(found, std::string::npos) << "not found (after the parts before): " << part;
    at = found + part.size();
  }
  // Absent texts are searched over the whole page, not from `at`.
  for (const std::string& part : GetParam().Absent) EXPECT_EQ(html.find(part), std::string::npos) << part;
}

INSTANTIATE_TEST_SUITE_P(Report, ReportCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                           // Test names may hold only letters, digits and '_', so "a failed
                           // database's" becomes "a_failed_database_s"; the unsigned char cast
                           // keeps isalnum defined for bytes above 127.
                           std::string name;
                           for (const char* c = info.param.Name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// However many databases share a fault, the summary keeps to a few rows.
TEST(Report, ProblemsOfOneKindAreOneRowAtAnyNumber) {
  // 2000 failures that differ only in their folder's path, the case the merged row must hold to a
  // single line however many there are.
  TRescueManifest m = Manifest();
  for (int i = 0; i < 2000; ++i)
    m.Databases.push_back(Failed("f" + std::to_string(i),
                                 "/archive/f" + std::to_string(i) + "/RDRRAAAA.DBM: file is shorter than its header"));
  const std::string html = RescueReportHtml(m);
  // The problems section runs from its heading to the chart's heading; both must exist for the
  // substring to make sense.
  const size_t from = html.find("<h2>Problems</h2>"), to = html.find("<h2>Records per database</h2>");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string problems = html.substr(from, to - from);
  size_t rows = 0;
  // Counts each "<tr>" in the section; the loop's ++at steps past the one just found so it is not
  // found again.
  for (size_t at = 0; (at = problems.find("<tr>", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 2u);  // the heading and one row
  // The count 2000 must be printed with the narrow no-break space, as "2" kThousands "000".
  EXPECT_NE(problems.find("<td class=\"n\">2" + kThousands + "000</td>"), std::string::npos);
}

}  // namespace
