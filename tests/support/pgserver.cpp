// The throw-away PostgreSQL server of the tests: every program of the server
// runs as a child process under the server's user, its output in files of the
// server's folder; a watchdog process stops the server when the test program's
// end of a pipe closes, whichever way the test program ends.
#include "pgserver.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace detest {

namespace {

namespace fs = std::filesystem;

// The role name that initdb creates with -U and that every psql run connects as.
const char kSuperUser[] = "postgres";

// The user the server runs as: ourselves, or "nobody" when we are root
// (the server refuses to run as root).
struct ServerUser {
  // When Switch is false, the children keep our own ids and Uid and Gid are ignored.
  bool Switch = false;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

ServerUser TheServerUser() {
  ServerUser user;
  if (geteuid() != 0) return user;
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) throw std::runtime_error("PostgreSQL test server: no user \"nobody\" to run as");
  user.Switch = true;
  user.Uid = pw->pw_uid;
  user.Gid = pw->pw_gid;
  return user;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last `lines` lines of `text`.
std::string Tail(const std::string& text, int lines) {
  // Steps back over lines + 1 newlines so that a final newline does not count as a line: with
  // "a\nb\nc\n" and 2, at goes 6, 5, 3, 1 and the result is "b\nc\n"; with fewer lines, rfind
  // gives npos and the whole text is returned.
  size_t at = text.size();
  for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Runs `argv` as the server's user in `folder`, standard output and error into
// `out` and `err` (files created there), and waits for it. Returns the exit
// status, -1 when it did not exit normally.
int RunAs(const ServerUser& user, const std::string& folder, const std::vector<std::string>& argv,
          const std::string& out, const std::string& err) {
  // The pointers point into argv's strings and are built before fork, so the child only has to
  // call execve.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("PostgreSQL test server: fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Supplementary groups and the group are dropped before the user, since after setuid the
    // process may no longer change them; 126 marks a setup failure and 127 a failed execve.
    if (user.Switch && (setgroups(0, nullptr) != 0 || setgid(user.Gid) != 0 || setuid(user.Uid) != 0)) _exit(126);
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    // execve takes non-const char* and does not search PATH, so args[0] must be a full path, and
    // the children see only this fixed environment.
    static char path[] = "PATH=/usr/bin:/bin";
    static char lang[] = "LC_ALL=C.UTF-8";
    static char tz[] = "TZ=UTC";
    char* env[] = {path, lang, tz, nullptr};
    execve(args[0], args.data(), env);
    _exit(127);
  }
  int status = 0;
  // Retries only on EINTR; any other wait failure reports -1, like an abnormal exit.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Chown(const ServerUser& user, const std::string& path) {
  if (user.Switch && chown(path.c_str(), user.Uid, user.Gid) != 0) {
    throw std::runtime_error("PostgreSQL test server: cannot hand " + path + " to the server's user: " +
                             std::strerror(errno));
  }
}

// The watchdog: waits until every write end of `pipeIn` is closed, then stops
// the server immediately and removes its folder.
[[noreturn]] void Watchdog(int pipeIn, const ServerUser& user, const std::string& folder, const std::string& bin) {
  // setsid and the ignored signals keep the watchdog alive after Ctrl-C or a kill of the group, so
  // it can still clean up.
  setsid();  // not killed with the test program's process group
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  char c;
  for (;;) {
    // read returns 0 only once every write end is closed; that happens on Stop or when the test
    // program exits or crashes.
    const ssize_t n = read(pipeIn, &c, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  // postmaster.pid exists only while a server runs in data, so pg_ctl is skipped when initdb or
  // start never got that far.
  if (fs::exists(folder + "data/postmaster.pid")) {
    RunAs(user, folder, {bin + "pg_ctl", "-D", folder + "data", "-m", "immediate", "-w", "stop"},
          folder + "stop.out", folder + "stop.err");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  // _exit leaves out the destructors and atexit handlers of the state copied from the test
  // program.
  _exit(0);
}

}  // namespace

// Takes the subfolder whose name has the highest leading number (atoi gives 0 for other names) and
// that holds bin/pg_ctl; the result is empty when there is none and otherwise ends in '/'.
std::string PostgresBinFolder() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    const int version = std::atoi(name.c_str());
    if (version > bestVersion && fs::exists(entry.path() / "bin" / "pg_ctl")) {
      bestVersion = version;
      best = (entry.path() / "bin").string() + "/";
    }
  }
  return best;
}

PostgresServer::PostgresServer() {
  bin_ = PostgresBinFolder();
  if (bin_.empty()) {
    throw std::runtime_error("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/pg_ctl): run scripts/setup.sh");
  }
  const ServerUser user = TheServerUser();
  char pattern[] = "/tmp/vdrpg.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error(std::string("PostgreSQL test server: mkdtemp: ") + std::strerror(errno));
  }
  folder_ = std::string(pattern) + "/";
  // The server's user must own the folder to create data, the logs and the socket in it.
  Chown(user, folder_);

  int fds[2];
  // O_CLOEXEC keeps the write end out of the exec'd server programs, which could otherwise keep
  // the watchdog waiting.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fs::remove_all(folder_);
    throw std::runtime_error(std::string("PostgreSQL test server: pipe: ") + std::strerror(errno));
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The child closes its copy of the write end, or the watchdog would hold a write end itself
    // and never see end of file.
    close(fds[1]);
    Watchdog(fds[0], user, folder_, bin_);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    fs::remove_all(folder_);
    throw std::runtime_error(std::string("PostgreSQL test server: fork: ") + std::strerror(errno));
  }
  watchdog_ = pid;
  watchdogPipe_ = fds[1];

  // From here on, any failure goes through Stop, so the watchdog stops whatever started and
  // removes the folder.
  try {
    const std::string data = folder_ + "data";
    if (RunAs(user, folder_,
              {bin_ + "initdb", "-D", data, "-U", kSuperUser, "-E", "UTF8", "--no-locale", "--auth=trust",
               "--no-sync"},
              folder_ + "initdb.out", folder_ + "initdb.err") != 0) {
      throw std::runtime_error("PostgreSQL test server: initdb failed:\n" + Tail(ReadWhole(folder_ + "initdb.err"), 10));
    }
    {
      // Appended settings override earlier ones: an empty listen_addresses turns TCP off, so
      // clients reach the server only through the socket in the folder, named without the final
      // '/'.
      std::ofstream conf(data + "/postgresql.conf", std::ios::app);
      conf << "\nlisten_addresses = ''\nunix_socket_directories = '" << folder_.substr(0, folder_.size() - 1)
           << "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
      if (!conf) throw std::runtime_error("PostgreSQL test server: cannot write postgresql.conf");
    }
    const int started = RunAs(user, folder_, {bin_ + "pg_ctl", "-D", data, "-l", folder_ + "server.log", "-w", "start"},
                              folder_ + "start.out", folder_ + "start.err");
    running_ = true;  // pg_ctl may have left a server behind even when it failed
    if (started != 0) {
      throw std::runtime_error("PostgreSQL test server: pg_ctl start failed:\n" + Tail(ReadWhole(folder_ + "server.log"), 10) +
                               Tail(ReadWhole(folder_ + "start.err"), 5));
    }
  } catch (...) {
    Stop();
    throw;
  }
}

PostgresServer::~PostgresServer() { Stop(); }

// Stop can be called more than once because the pipe is reset to -1. Waiting for the watchdog
// means the server is down and the folder is gone when Stop returns.
void PostgresServer::Stop() {
  if (watchdogPipe_ < 0) return;
  // The watchdog does the stopping and the removing, as it would after a crash.
  close(watchdogPipe_);
  watchdogPipe_ = -1;
  int status = 0;
  while (waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {
  }
  running_ = false;
}

PsqlResult PostgresServer::Psql(const std::string& database, const std::vector<std::string>& arguments) {
  // Shared by every server object, the counter gives each copied script its own name.
  static int runs = 0;
  const ServerUser user = TheServerUser();
  // A -h value that is a path makes psql use the socket in that folder.
  const std::string socket = folder_.substr(0, folder_.size() - 1);
  std::vector<std::string> argv = {bin_ + "psql", "-X", "-q", "-h", socket, "-U", kSuperUser, "-d", database,
                                   "-v", "ON_ERROR_STOP=1"};
  for (size_t i = 0; i < arguments.size(); ++i) {
    argv.push_back(arguments[i]);
    // The path after -f is swapped for a copy owned by the server's user; a -f given as the last
    // argument is passed on unchanged.
    if (arguments[i] == "-f" && i + 1 < arguments.size()) {
      // A copy the server's user can read.
      const std::string copy = folder_ + "script" + std::to_string(++runs) + ".sql";
      fs::copy_file(arguments[i + 1], copy, fs::copy_options::overwrite_existing);
      Chown(user, copy);
      argv.push_back(copy);
      ++i;
    }
  }
  PsqlResult result;
  // Each call truncates psql.out and psql.err, so the result holds only this run's output.
  result.Status = RunAs(user, folder_, argv, folder_ + "psql.out", folder_ + "psql.err");
  result.Output = ReadWhole(folder_ + "psql.out");
  result.Errors = ReadWhole(folder_ + "psql.err");
  return result;
}

PsqlResult PostgresServer::LoadScript(const std::string& database, const std::string& path) {
  return Psql(database, {"-f", path});
}

void PostgresServer::CreateDatabase(const std::string& name) {
  std::string quoted = "\"";
  // Inner double quotes are doubled: a"b becomes "a""b".
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  const PsqlResult r =
      Psql("postgres", {"-c", "CREATE DATABASE " + quoted + " ENCODING 'UTF8' TEMPLATE template0"});
  if (r.Status != 0) throw std::runtime_error("PostgreSQL test server: CREATE DATABASE failed: " + r.Errors);
}

std::string PostgresServer::CopyOut(const std::string& database, const std::string& query) {
  // Text COPY output, which CopyRows splits into values.
  const PsqlResult r = Psql(database, {"-c", "COPY (" + query + ") TO STDOUT"});
  if (r.Status != 0) throw std::runtime_error("psql failed on " + query + ": " + r.Errors);
  return r.Output;
}

// A final '\n' adds no empty row, and empty text gives no rows. "1\t\\N\ta\\tb\n" becomes one row
// holding "1", a null and "a<tab>b".
std::vector<CopyRow> CopyRows(const std::string& copyText) {
  // A raw tab or line end always separates: inside values they are escaped.
  std::vector<CopyRow> rows;
  size_t at = 0;
  while (at < copyText.size()) {
    size_t end = copyText.find('\n', at);
    if (end == std::string::npos) end = copyText.size();
    const std::string line = copyText.substr(at, end - at);
    at = end + 1;
    CopyRow row;
    size_t from = 0;
    for (;;) {
      size_t tab = line.find('\t', from);
      const std::string raw = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
      CopyValue value;
      if (raw == "\\N") {
        value.Null = true;
      } else {
        for (size_t i = 0; i < raw.size(); ++i) {
          if (raw[i] != '\\' || i + 1 == raw.size()) {
            value.Text += raw[i];
            continue;
          }
          const char c = raw[++i];
          // Any other escaped character stands for itself, so "\\\\" gives one backslash; a lone
          // trailing backslash is kept as it is.
          value.Text += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        }
      }
      row.push_back(value);
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace detest
