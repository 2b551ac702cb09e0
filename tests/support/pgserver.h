// A throw-away PostgreSQL server for the tests (POSIX): initdb and pg_ctl in a
// fresh temporary folder, a Unix socket in that folder and no TCP port, run as
// an unprivileged user when the tests run as root. The server is stopped and
// its folder removed by the destructor, and by a watchdog process when the
// test program ends any other way (a failed assertion, an abort, a crash).
#pragma once

#include <string>
#include <vector>

namespace detest {

// What a psql run gave back.
struct PsqlResult {
  int Status = -1;     // psql's exit status; -1 when it did not exit normally
  std::string Output;  // standard output
  std::string Errors;  // standard error
};

class PostgresServer {
 public:
  // Starts the server; throws std::runtime_error saying what failed (with the
  // tail of the server's log) when the server cannot be set up.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Creates the database `name` (UTF-8) and returns nothing; throws on failure.
  void CreateDatabase(const std::string& name);
  // Runs psql on `database` with ON_ERROR_STOP and without ~/.psqlrc, with
  // `arguments` added ("-f", file or "-c", command). A file argument is copied
  // into the server's folder first so that the server's user can read it.
  PsqlResult Psql(const std::string& database, const std::vector<std::string>& arguments);
  // Loads the script at `path` with psql -v ON_ERROR_STOP=1 -f.
  PsqlResult LoadScript(const std::string& database, const std::string& path);
  // The text that COPY (`query`) TO STDOUT writes (see CopyRows); throws when psql fails.
  std::string CopyOut(const std::string& database, const std::string& query);

  const std::string& Folder() const { return folder_; }

 private:
  void Stop();
  std::string folder_;     // the temporary folder, ending in '/'
  std::string bin_;        // the folder of initdb and pg_ctl, ending in '/'
  int watchdogPipe_ = -1;  // its closing tells the watchdog to clean up
  int watchdog_ = -1;      // the watchdog's process id
  bool running_ = false;
};

// The folder holding initdb, pg_ctl and postgres, ending in '/'; empty when
// PostgreSQL is not installed.
std::string PostgresBinFolder();

// A row of COPY text output: each value unescaped, or no value for \N.
struct CopyValue {
  bool Null = false;
  std::string Text;
  bool operator==(const CopyValue&) const = default;
};
using CopyRow = std::vector<CopyValue>;
// Splits COPY text output into rows of values, undoing its backslash escapes.
std::vector<CopyRow> CopyRows(const std::string& copyText);

}  // namespace detest
