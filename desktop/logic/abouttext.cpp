// The about box's text.
#include "desktop/logic/abouttext.h"

#ifndef VELDRUNE_VERSION
// VELDRUNE_VERSION is pasted into a chain of adjacent string literals, so a build that defines it
// must define it as a string literal. A build that leaves it undefined shows "unknown" in the
// about box.
#define VELDRUNE_VERSION "unknown"
#endif

std::string AboutText() {
  // The compiler joins the pieces into one literal, so nothing is formatted at run time. Each
  // paragraph is one unwrapped line ending in "\n". A lone "\n" piece makes the blank line between
  // paragraphs, and the format list indents its items by two blanks.
  return "Veldrune 2009, version " VELDRUNE_VERSION "\n"
         "\n"
         "Veldrune 2009 takes the data out of DataEase databases: DataEase 4.x and 5.x "
         "for DOS and DataEase for Windows (DfW), up to its release 7.\n"
         "\n"
         "Point it at a folder, choose one of the databases found there, tick the forms "
         "you want and press \"Export Data\". Every ticked form is written to its own "
         "delimited text file in the destination folder (or to a table of one SQLite "
         "database or PostgreSQL script, or to a sheet of one Excel workbook). The first line of each text file is "
         "a heading line with the form's field names, so the file can go straight into "
         "a spreadsheet, another database or a mail merge.\n"
         "\n"
         "Output formats:\n"
         "  - delimited text, with the bytes as DataEase stored them;\n"
         "  - lossless UTF-8 text: delimited text converted from the database's code page "
         "to UTF-8, with optional RFC 4180 quoting, ISO dates and a deleted column;\n"
         "  - SQLite: one database file holding a table per form;\n"
         "  - PostgreSQL script: one SQL file that creates and fills a table per form;\n"
         "  - Excel workbook: one .xlsx file with a sheet per form, numbers and dates typed.\n"
         "\n"
         "You choose the delimiter, whether the field names are quoted, the order of "
         "day, month and year in dates, how empty numbers are written, and whether live "
         "records, deleted records or both are exported.\n"
         "\n"
         "Veldrune 2009 only reads the database. It never changes, locks or repairs any "
         "DataEase file; the only files it writes are the exported files and its "
         "own settings file.\n";
}
