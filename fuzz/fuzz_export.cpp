// Fuzzes the whole road from dictionary to output line: input = options byte,
// output keys byte, delimiter byte, record length (2 bytes), then definition
// [marker] data file. The definition is read in the new layout (options bit 0
// clear) or the old one (set). The keys byte picks the encoding (bits 0-1),
// RFC 4180 quoting (bit 2), ISO dates (bit 3), the deleted column (bit 4) and
// the code page (bits 5-7); a delimiter byte of 0 is the comma. Every input is
// exported as delimited text, to SQLite, to the PostgreSQL script and to the
// workbook (Format=XLSX; in place only when its run ends well), and rescued
// as a tree of one database.
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>

#include "delib/catalog.h"
#include "dewriter.h"
#include "export/core/formoutput.h"
#include "export/rescue/rescue.h"
#include "fuzzsupport.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/makewriter.h"
#include "export/formats/sqlwriter.h"
#include "export/formats/xlsxwriter.h"
#include "common/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t options = data[0];
  const uint8_t keys = data[1];
  const char delimiter = data[2] != 0 ? static_cast<char>(data[2]) : ',';
  const uint16_t recordLength = static_cast<uint16_t>(data[3] | (data[4] << 8));
  std::string parts[2];
  fuzz::Split(data + 5, size - 5, parts, 2);
  const bool old = options & 1;

  detest::DatabaseSpec desc;
  desc.VersionByte = old ? 3 : 5;
  detest::FormSpec form;
  form.Name = "Fuzz";
  form.FileName = "FUZZ.DBM";
  form.RecordLength = recordLength;
  form.RecordCount = recordLength ? static_cast<int32_t>(parts[1].size() / recordLength + 2) : 5;
  desc.Forms.push_back(form);
  desc.WithConfiguration = options & 2;
  desc.CenturyPivot = 30;
  fuzz::Put("RDRRAAAA.DBM", detest::DictionaryBytes(desc));
  if (desc.WithConfiguration) fuzz::Put(detest::kConfigurationFile, detest::ConfigurationBytes(desc, desc.VersionByte));
  fuzz::Put(old ? "FUZZ.DBA" : "FUZZ.tdf", parts[0]);
  fuzz::Put("FUZZ.DBM", parts[1]);

  TDEInfoRec db;
  db.SetDatabasePath(fuzz::ScratchFolder());
  db.SetDictionaryFile("RDRRAAAA.DBM");
  db.Reload();
  ExportOptions eo;
  eo.OutputFolder = fuzz::ScratchFolder();
  eo.StoredDateOrder = "BAM"[(options >> 2) % 3];
  eo.OutputDates = "BAMX"[(options >> 4) & 3];
  eo.NullNumber = (options & 64) ? TNullNumber::Blank : TNullNumber::Zero;
  eo.TextQualifier = (options & 128) ? "" : "\"";
  eo.Delimiter = delimiter;
  const TEncoding encodings[] = {TEncoding::Stored, TEncoding::Utf8, TEncoding::Utf8Bom, TEncoding::Utf8};
  eo.Encoding = encodings[keys & 3];
  eo.Quoting = (keys & 4) ? TQuoting::Rfc4180 : TQuoting::Original;
  eo.IsoDates = (keys & 8) != 0;
  eo.DeletedColumn = (keys & 16) != 0;
  const int codePages[] = {0, 437, 850, 852, 1252, 1253, 1255, 1258};
  eo.CodePage = codePages[keys >> 5];
  std::ostringstream log;
  try {
    (void)ExportForm("Fuzz=A", db, eo, log);
  } catch (const std::exception&) {
  }
  // The same form into both SQL outputs, each completed, or abandoned on an error.
  for (const TOutputFormat format : {TOutputFormat::SQLite, TOutputFormat::PostgreSQL}) {
    if (format == TOutputFormat::SQLite && !SqliteAvailable()) continue;
    eo.Format = format;
    try {
      const std::unique_ptr<TSqlWriter> writer =
          MakeSqlWriter(format, SqlOutputPath(eo, db.DatabaseName(), eo.CodePage != 0 ? eo.CodePage : 437));
      try {
        (void)ExportForm("Fuzz=A", db, eo, log, *writer);
        writer->FinishRun();
      } catch (...) {
        writer->AbandonRun();
        throw;
      }
    } catch (const std::exception&) {
    }
  }
  if (XlsxAvailable()) {
    eo.Format = TOutputFormat::Xlsx;
    const std::string path = SqlOutputPath(eo, db.DatabaseName(), eo.CodePage != 0 ? eo.CodePage : 437);
    plat::RemoveFile(path, true);
    bool finished = false;
    try {
      TXlsxWriter writer(path);
      try {
        (void)ExportForm("Fuzz=A", db, eo, log, writer);
        writer.FinishRun();
        finished = true;
      } catch (...) {
        writer.AbandonRun();
        throw;
      }
    } catch (const std::exception&) {
    }
    // A workbook only when the run ended well.
    if (!finished && plat::FileExists(path)) std::abort();
  }
  // The whole rescue, the scratch folder as its tree: it ends with its one
  // database in the manifest, whatever the damage.
  TRescueOptions rescue;
  rescue.Tree = fuzz::ScratchFolder();
  rescue.Out = fuzz::ScratchFolder() + "rescued/";
  rescue.Jobs = 1;
  const TRescueResult rescued = RunRescue(rescue);
  if (rescued.State != TRescueResult::TState::Done || rescued.Manifest.Databases.size() != 1) std::abort();
  return 0;
}
