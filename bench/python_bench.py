#!/usr/bin/python3
"""The veldrune package against pandas.read_csv of the lossless text.

Builds the export benchmark's mixed form (export_bench --make: 1,000,000
records of 14 fields, every tenth deleted), writes its lossless text with the
console program (UTF-8, RFC 4180, ISO dates, blank empty numbers), then, each
in a fresh process and three times:

- veldrune: ``db.read_form("Bench", records="all")``;
- pandas: ``pandas.read_csv`` of the lossless text, asked for the same column
  types (Int32/Int64, float64, datetime64, category with the same categories,
  str; the time column read as text and turned into timedelta64, as read_csv
  has no timedelta parser);

and reports the wall time of each, their ratio (goal: at most 0.5), and
veldrune's peak memory above what the process held before the read, against
the DataFrame's own memory_usage(deep=True) (goal: at most 1.5).

Usage (from the repository root, after building export_bench, Veldrune2009CL
and the package):
    /usr/bin/python3 bench/python_bench.py [build folder] [records]
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def rss_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def child_veldrune(build, folder):
    sys.path.insert(0, str(pathlib.Path(build) / "python"))
    import numpy  # noqa: F401
    import pandas  # noqa: F401
    import veldrune
    with veldrune.open(folder) as db:
        db.form("Bench")  # the definition and the counts, outside the timing
        before = rss_kib("VmRSS")
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # the peak starts again from here
        start = time.perf_counter()
        df, meta = db.read_form("Bench", records="all")
        seconds = time.perf_counter() - start
        peak = rss_kib("VmHWM")
    usage = int(df.memory_usage(deep=True).sum())
    dtypes = {k: str(v) for k, v in df.dtypes.items()}
    return {"seconds": seconds, "rows": len(df), "peak": (peak - before) * 1024, "usage": usage, "dtypes": dtypes}


def child_pandas(build, csv_path, dtypes_json):
    import pandas as pd
    dtypes = json.loads(dtypes_json)
    ask, dates, times = {}, [], []
    for name, dtype in dtypes.items():
        if dtype.startswith("datetime64"):
            dates.append(name)
        elif dtype.startswith("timedelta64"):
            times.append(name)
            ask[name] = str
        elif dtype == "category":
            ask[name] = pd.CategoricalDtype(["Open", "Paid", "Shipped", "Closed"])
        elif dtype == "object":
            ask[name] = str
        else:
            ask[name] = dtype
    na = {name: [""] for name, dtype in dtypes.items() if dtype != "object"}
    start = time.perf_counter()
    df = pd.read_csv(csv_path, dtype=ask, parse_dates=dates, keep_default_na=False, na_values=na,
                     encoding="utf-8")
    for name in times:
        df[name] = pd.to_timedelta(df[name])
    seconds = time.perf_counter() - start
    return {"seconds": seconds, "rows": len(df), "dtypes": {k: str(v) for k, v in df.dtypes.items()}}


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--child-veldrune":
        print(json.dumps(child_veldrune(sys.argv[2], sys.argv[3])))
        return 0
    if len(sys.argv) >= 2 and sys.argv[1] == "--child-pandas":
        print(json.dumps(child_pandas(sys.argv[2], sys.argv[3], sys.argv[4])))
        return 0
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench").resolve()
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    with tempfile.TemporaryDirectory(prefix="veldrune-pybench-") as tmp:
        tmp = pathlib.Path(tmp)
        db = tmp / "db"
        db.mkdir()
        subprocess.run([str(build / "bin" / "export_bench"), "--make", str(db), str(records)], check=True,
                       stdout=subprocess.DEVNULL)
        out, home = tmp / "out", tmp / "home"
        out.mkdir()
        home.mkdir()
        name = subprocess.run([sys.executable, "-c", f"import sys; sys.path.insert(0, {str(build / 'python')!r}); "
                               f"import veldrune; print(veldrune.open({str(db)!r}).name)"],
                              check=True, capture_output=True, text=True).stdout.strip()
        script = tmp / "lossless.vdr"
        script.write_text(f"[Database]\nPath={db}/\nName={name}\n[Output]\nPath={out}/\nEncoding=UTF-8\n"
                          "Quoting=RFC4180\nDates=ISO\nNullNumber=Blank\n[Tables]\nBench=All\n")
        subprocess.run([str(build / "bin" / "Veldrune2009CL"), str(script)], check=True,
                       env=dict(os.environ, HOME=str(home)), stdin=subprocess.DEVNULL)
        csv_path = out / "Bench.csv"
        me = str(pathlib.Path(__file__).resolve())
        runs_v, runs_p = [], []
        for _ in range(3):
            v = json.loads(subprocess.run([sys.executable, me, "--child-veldrune", str(build), str(db)],
                                          check=True, capture_output=True, text=True).stdout)
            p = json.loads(subprocess.run([sys.executable, me, "--child-pandas", str(build), str(csv_path),
                                           json.dumps(v["dtypes"])], check=True, capture_output=True,
                                          text=True).stdout)
            assert v["rows"] == p["rows"] == records, (v["rows"], p["rows"])
            runs_v.append(v)
            runs_p.append(p)
        best_v = min(r["seconds"] for r in runs_v)
        best_p = min(r["seconds"] for r in runs_p)
        v = runs_v[0]
        print(f"records: {records}, lossless text {csv_path.stat().st_size / 1e6:.1f} MB")
        print(f"column types: {v['dtypes']}")
        print(f"pandas read_csv types: {runs_p[0]['dtypes']}")
        print("veldrune read_form: " + ", ".join(f"{r['seconds']:.3f}" for r in runs_v) + " s")
        print("pandas read_csv:    " + ", ".join(f"{r['seconds']:.3f}" for r in runs_p) + " s")
        print(f"time ratio (best of 3): {best_v / best_p:.3f}   (goal: at most 0.5)")
        for r in runs_v:
            print(f"peak memory {r['peak'] / 2**20:.1f} MiB, DataFrame memory_usage(deep=True) "
                  f"{r['usage'] / 2**20:.1f} MiB, ratio {r['peak'] / r['usage']:.3f}   (goal: at most 1.5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
