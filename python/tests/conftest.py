# Shared fixtures of the veldrune package's tests: the build folder (the
# package, make_testdbs, the console program), the generated databases and
# their lossless text written by the console program.
import csv
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELDRUNE_BUILD", ROOT / "build"))
sys.path.insert(0, str(BUILD / "python"))

MAKE_TESTDBS = BUILD / "tools" / "make_testdbs"
CONSOLE = BUILD / "bin" / "Veldrune2009CL"

# The generated databases: folder, name, form.
DATABASES = {
    "kinds5": ("Kinds Five", "Kinds"),
    "kinds4": ("Kinds Four", "Kinds"),
    "dfw": ("Windows Shop", "Caf\u00e9 Stock"),
}


@pytest.fixture(scope="session")
def testdbs(tmp_path_factory):
    """The folder of make_testdbs' databases (kinds5/, kinds4/, dfw/)."""
    assert MAKE_TESTDBS.exists(), f"{MAKE_TESTDBS} is not built"
    folder = tmp_path_factory.mktemp("testdbs")
    subprocess.run([str(MAKE_TESTDBS), str(folder)], check=True, stdout=subprocess.DEVNULL)
    return folder


@pytest.fixture(scope="session")
def sample():
    return ROOT / "examples" / "sample"


class Lossless:
    """The lossless text of one form (UTF-8, RFC 4180, ISO dates, blank null
    numbers, all records with the _deleted column) and its log's count of
    values kept as stored."""

    def __init__(self, heading, rows, kept):
        self.heading = heading
        self.rows = rows
        self.kept = kept


def run_console(tmp, lines):
    """Runs the console program on a script of `lines` with a home folder of
    its own; returns the log."""
    home = tmp / "home"
    home.mkdir(parents=True, exist_ok=True)
    script = tmp / "run.vdr"
    script.write_text("\n".join(lines + [""]), encoding="utf-8")
    env = dict(os.environ, HOME=str(home), LC_ALL="C.UTF-8")
    env.pop("XDG_DATA_HOME", None)
    subprocess.run([str(CONSOLE), str(script)], check=True, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (home / ".local" / "share" / "VeldruneCL.log").read_text(encoding="utf-8", errors="replace")


def sqlite_counts(tmp, folder, name, form):
    """The counts the SQLite output logs for `form` (all records): values set
    to NULL and numbers beyond 15 digits."""
    out = tmp / "out"
    out.mkdir(parents=True, exist_ok=True)
    log = run_console(tmp, ["[Database]", f"Path={folder}/", f"Name={name}", "[Output]", f"Path={out}/",
                            "Format=SQLite", "[Tables]", f"{form}=All"])
    nulls = sum(int(n) for n in re.findall(r"Values set to NULL: (\d+)", log))
    digits = sum(int(n) for n in re.findall(r"Numbers beyond 15 digits: (\d+)", log))
    return nulls, digits


def lossless(tmp, folder, name, form, code_page=None):
    assert CONSOLE.exists(), f"{CONSOLE} is not built"
    out = tmp / "out"
    home = tmp / "home"
    out.mkdir(parents=True, exist_ok=True)
    home.mkdir(parents=True, exist_ok=True)
    script = tmp / "lossless.vdr"
    lines = ["[Database]", f"Path={folder}/", f"Name={name}"]
    if code_page:
        lines.append(f"CodePage={code_page}")
    lines += ["[Output]", f"Path={out}/", "Encoding=UTF-8", "Quoting=RFC4180", "Dates=ISO", "DeletedColumn=Yes",
              "NullNumber=Blank", "[Tables]", f"{form}=All", ""]
    script.write_text("\n".join(lines), encoding="utf-8")
    env = dict(os.environ, HOME=str(home), LC_ALL="C.UTF-8")
    env.pop("XDG_DATA_HOME", None)
    subprocess.run([str(CONSOLE), str(script)], check=True, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    path = out / (form.replace("/", "").replace("\\", "") + ".csv")
    with open(path, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    log = (home / ".local" / "share" / "VeldruneCL.log").read_text(encoding="utf-8", errors="replace")
    kept = sum(int(n) for n in re.findall(r"Values kept as stored: (\d+)", log))
    return Lossless(table[0], table[1:], kept)


@pytest.fixture
def lossless_of(tmp_path):
    counter = iter(range(1000))

    def make(folder, name, form, code_page=None):
        return lossless(tmp_path / f"run{next(counter)}", folder, name, form, code_page)

    return make


@pytest.fixture
def sqlite_counts_of(tmp_path):
    counter = iter(range(1000))

    def make(folder, name, form):
        return sqlite_counts(tmp_path / f"sqlite{next(counter)}", folder, name, form)

    return make


def copy_database(src, dst):
    shutil.copytree(src, dst)
    return dst
