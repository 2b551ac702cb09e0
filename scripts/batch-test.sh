#!/usr/bin/env bash
# The sharded rescue on real batch engines, run from the README's own text:
#   1. a one-machine `--rescue` of a generated tree (a few dozen databases, one
#      of them damaged, so that shards end with status 1) as the reference;
#   2. GNU parallel: the README's block as printed, under `sh -e`;
#   3. Slurm: a single-node cluster started here from Debian's packages
#      (slurmctld, slurmd, munge), private to this run: its configuration,
#      state, spool, logs, munge key and socket in a temporary folder, its
#      ports on the loopback address only; the README's job-array script and
#      its submission (the merge as a dependent job) run as printed, waited
#      for with a time limit; the daemons stopped by their pid files on every
#      way out;
#   4. Kubernetes: the YAML of examples/kubernetes/ checked (an Indexed Job
#      whose completions match its --shard count, restartPolicy Never, a
#      podFailurePolicy for status 2, the merge as a second Job), then each
#      pod's shell command run here for every index with the environment the
#      Job gives it.
# A shard's status 1 (a database incomplete or failed, in its manifest) is work
# done: the README's commands turn it into 0, and the Slurm merge depends on the
# array with afterok, so that a task that truly fails leaves the merge unstarted
# (DependencyNeverSatisfied), which fails this test at once.
# Each merged manifest must equal the reference, times aside, and every output
# it lists must be on disk with its size and SHA-256.
# In the README's blocks only the folders change: /mnt/archive becomes the
# generated tree and /srv/rescued an output folder of this run.
#
# Usage: scripts/batch-test.sh [BUILD]   (default: build; needs BUILD/bin/Veldrune2009CL
#        and BUILD/tools/make_testdbs). Set VELDRUNE_BATCH_TIMEOUT (seconds, default 300)
#        for the longest wait on Slurm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
timeout=${VELDRUNE_BATCH_TIMEOUT:-300}
py=/usr/bin/python3

fail() {
  printf 'batch-test: FAILED: %s\n' "$*" >&2
  exit 1
}
say() { printf 'batch-test: %s\n' "$*"; }

# Everything this test needs, or a loud failure (never a pass on nothing).
missing=()
for tool in slurmctld slurmd munged munge sbatch squeue scontrol scancel sinfo parallel ss; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x "$py" ] || missing+=("$py")
((${#missing[@]} == 0)) || fail "not found: ${missing[*]} (scripts/setup.sh test installs slurmctld, slurmd, slurm-client, munge, parallel, iproute2, python3-yaml)"
"$py" -c 'import yaml' 2>/dev/null || fail "Python's yaml module is missing (scripts/setup.sh test installs python3-yaml)"
[ "$(id -u)" = 0 ] || fail "run it as root: slurmd starts the jobs of its node"
program=$build/bin/Veldrune2009CL
makedbs=$build/tools/make_testdbs
[ -x "$program" ] || fail "$program was not built"
[ -x "$makedbs" ] || fail "$makedbs was not built"

# The temporary folder: 711, since munged wants every folder above its socket
# searchable by all; what is private (the munge key) sits in a 700 folder.
tmp=$(mktemp -d /tmp/veldrune-batch.XXXXXX)
chmod 711 "$tmp"
conf=$tmp/slurm/slurm.conf
passed=0

# Stops what this run started, by pid file, and only that: the jobs of the
# private cluster, slurmd, slurmctld, munged; then any process left over from
# a job (its environment names this run's slurm.conf).
stop_pid() {  # stop_pid <pid file> <process name>
  local file=$1 name=$2 pid i
  [ -s "$file" ] || return 0
  pid=$(cat "$file")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "batch-test: $name ($pid) did not stop on TERM: killed" >&2
  kill -KILL "$pid" 2>/dev/null || true
}
cleanup() {
  local status=$? i p
  trap - EXIT INT TERM
  set +e
  if [ -s "$tmp/slurm/slurmctld.pid" ]; then
    SLURM_CONF=$conf timeout 10 scancel --quiet --user="$(id -un)" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
      [ -z "$(SLURM_CONF=$conf timeout 5 squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  stop_pid "$tmp/slurm/slurmd.pid" slurmd
  stop_pid "$tmp/slurm/slurmctld.pid" slurmctld
  stop_pid "$tmp/munge/munged.pid" munged
  for p in $(grep -lzxF "SLURM_CONF=$conf" /proc/[0-9]*/environ 2>/dev/null); do
    p=${p#/proc/}
    p=${p%/environ}
    [ "$p" = "$$" ] && continue
    echo "batch-test: a process of a job was left running ($p: $({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null)): killed" >&2
    kill -KILL "$p" 2>/dev/null
  done
  if ((status != 0)) || ((passed == 0)); then
    for log in "$tmp"/slurm/log/*.log "$tmp"/munge/munged.log "$tmp"/submit/slurm-*.out; do
      [ -s "$log" ] || continue
      printf '\n---- %s (last lines)\n' "${log#"$tmp"/}" >&2
      tail -n 25 "$log" >&2
    done
  fi
  rm -rf "$tmp"
  ((status != 0)) || ((passed == 1)) || status=1
  exit "$status"
}
trap cleanup EXIT
trap 'echo "batch-test: interrupted" >&2; exit 130' INT
trap 'echo "batch-test: terminated" >&2; exit 143' TERM

# The program on PATH as the README calls it; its log, and anything else that
# goes to the home folder (GNU parallel's), in the temporary folder.
export PATH="$build/bin:$PATH"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data
mkdir -p "$HOME" "$XDG_DATA_HOME"
unset SLURM_CONF

start_time=$(date +%s)

# ---- The tree: twelve folders of three generated databases each, at two depths,
# and a dictionary that is only garbage (a failed database, status 1).
tree=$tmp/tree
for year in 2001 2002 2003 2004 2005 2006; do
  for dept in sales stock; do
    mkdir -p "$tree/$year/$dept"
    "$makedbs" "$tree/$year/$dept" >/dev/null
  done
done
mkdir -p "$tree/damaged"
printf '\007%.0s' $(seq 10) >"$tree/damaged/RDRRAAAA.DBM"
databases=$(find "$tree" -iname 'rdrr????.dbm' | wc -l)
((databases == 37)) || fail "the generated tree holds $databases dictionaries, not 37"
# The test database writer gives every file the same time; the tree must not
# change while the runs read it.
tree_sum() { (cd "$tree" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum); }
tree_before=$(tree_sum)

# The folders of the README's blocks, in a block extracted for a run.
readme_block() {  # readme_block <marker> <output folder>: the fenced block after <!-- batch-test: marker -->
  "$py" - "$root/README.md" "$1" <<'PY' | sed -e "s#/mnt/archive#$tree#g" -e "s#/srv/rescued#$2#g"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
marker = "<!-- batch-test: %s -->" % sys.argv[2]
found = [i for i, l in enumerate(lines) if l.strip() == marker]
if len(found) != 1:
    sys.exit("README.md has %d markers %s" % (len(found), marker))
i = found[0] + 1
if i >= len(lines) or not lines[i].startswith("```"):
    sys.exit("README.md: no fenced block after " + marker)
block = []
for line in lines[i + 1:]:
    if line.startswith("```"):
        break
    block.append(line)
else:
    sys.exit("README.md: the block after %s does not end" % marker)
if not block:
    sys.exit("README.md: the block after %s is empty" % marker)
print("\n".join(block))
PY
}

# The merged manifest of <folder> against the reference, times aside, and every
# output it lists present with its size and SHA-256.
compare() {  # compare <what> <output folder>
  "$py" - "$1" "$tmp/one/manifest.json" "$2" <<'PY' || fail "$1: the merged manifest differs from the one-machine run"
import hashlib, json, os, sys
what, reference, out = sys.argv[1], sys.argv[2], sys.argv[3]
def load(path):
    with open(path, encoding="utf-8") as f:
        m = json.load(f)
    for key in ("started", "finished"):
        m.pop(key, None)
    return m
if not os.path.isfile(os.path.join(out, "manifest.json")):
    sys.exit("%s: no manifest.json in %s" % (what, out))
a, b = load(reference), load(os.path.join(out, "manifest.json"))
if a != b:
    for key in sorted(set(a) | set(b)):
        if a.get(key) != b.get(key):
            print("%s: differs at %r:\n  one machine: %s\n  merged:      %s" % (
                what, key, json.dumps(a.get(key))[:600], json.dumps(b.get(key))[:600]), file=sys.stderr)
    sys.exit(1)
checked = 0
def check(entry):
    global checked
    path = os.path.join(out, entry["file"])
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != entry["bytes"] or hashlib.sha256(data).hexdigest() != entry["sha256"]:
        sys.exit("%s: %s is not the file its manifest lists" % (what, path))
    checked += 1
for d in b["databases"]:
    for o in d.get("outputs", []):
        check(o)
    for f in d.get("forms", []):
        for o in f.get("outputs", []):
            check(o)
if not os.path.isfile(os.path.join(out, "report.html")):
    sys.exit("%s: no report.html in %s" % (what, out))
print("batch-test: %s: merged manifest equals the one-machine run (%d databases, %d outputs checked)" % (
    what, len(b["databases"]), checked))
PY
}

# ---- 1. One machine.
say "one-machine rescue of $databases databases"
set +e
Veldrune2009CL --rescue "$tree" "$tmp/one" --jobs 2 >"$tmp/one.log" 2>&1
status=$?
set -e
((status == 1)) || { cat "$tmp/one.log" >&2; fail "the one-machine rescue ended with $status, not 1 (a damaged database)"; }
"$py" - "$tmp/one/manifest.json" <<'PY' || fail "the one-machine manifest is not what the tree holds"
import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
t = m["totals"]
assert t["databases"] == 37 and t["failed"] >= 1, t
PY

# ---- 2. GNU parallel, the README's block under `sh -e`: the merge must be reached.
say "GNU parallel: the README's block under sh -e"
readme_block parallel "$tmp/parallel" >"$tmp/parallel.sh"
grep -q '^parallel ' "$tmp/parallel.sh" || fail "the README's GNU parallel block calls no parallel"
mkdir -p "$tmp/parallel-run"
# Its status is the merge's, which is the one-machine run's (1: a damaged database).
set +e
(cd "$tmp/parallel-run" && sh -e "$tmp/parallel.sh") >"$tmp/parallel.log" 2>&1
status=$?
set -e
[ -f "$tmp/parallel/manifest.json" ] || {
  cat "$tmp/parallel.log" >&2
  fail "the README's GNU parallel block under sh -e did not reach the merge (status $status)"
}
((status == 1)) || {
  cat "$tmp/parallel.log" >&2
  fail "the README's GNU parallel block ended with $status, not 1 as the one-machine run"
}
shards=$(find "$tmp/parallel" -maxdepth 1 -name 'manifest-*-of-8.json' | wc -l)
((shards == 8)) || fail "GNU parallel: $shards shard manifests of 8"
compare "GNU parallel" "$tmp/parallel"
# A shard ended with 1 (the damaged database): the block's handling was needed.
"$py" - "$tmp/parallel" <<'PY' || fail "GNU parallel: no shard ended with a failed database, the handling of status 1 went untried"
import glob, json, sys
assert any(json.load(open(p))["totals"]["failed"] > 0 for p in glob.glob(sys.argv[1] + "/manifest-*-of-8.json"))
PY

# ---- 3. Slurm.
say "Slurm: starting a private single-node cluster"
mkdir -p "$tmp/munge" "$tmp/sock" "$tmp/slurm/state" "$tmp/slurm/spool" "$tmp/slurm/log" "$tmp/submit"
chmod 700 "$tmp/munge"
chmod 755 "$tmp/sock"
head -c 1024 /dev/urandom >"$tmp/munge/munge.key"
chmod 600 "$tmp/munge/munge.key"
munged --socket="$tmp/sock/munge.socket" --key-file="$tmp/munge/munge.key" \
  --log-file="$tmp/munge/munged.log" --pid-file="$tmp/munge/munged.pid" \
  --seed-file="$tmp/munge/munged.seed" || fail "munged did not start"
for ((i = 0; i < 50; i++)); do [ -S "$tmp/sock/munge.socket" ] && break; sleep 0.1; done
munge -n -S "$tmp/sock/munge.socket" | unmunge -S "$tmp/sock/munge.socket" >/dev/null ||
  fail "munged does not answer on $tmp/sock/munge.socket"

# Two free ports on the loopback address (held together, so that they differ).
read -r ctld_port slurmd_port < <("$py" -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
# Four CPUs declared on the node (two tasks of the array at a time) whatever
# the machine has; the daemons bind to 127.0.0.1 only (NoInAddrAny,
# NoCtldInAddrAny); no cgroups, no accounting; scheduling at once.
cat >"$conf" <<EOF
ClusterName=veldrunetest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/sock/munge.socket
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
StateSaveLocation=$tmp/slurm/state
SlurmdSpoolDir=$tmp/slurm/spool
SlurmctldPidFile=$tmp/slurm/slurmctld.pid
SlurmdPidFile=$tmp/slurm/slurmd.pid
SlurmctldLogFile=$tmp/slurm/log/slurmctld.log
SlurmdLogFile=$tmp/slurm/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0,sched_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
NodeName=localhost NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=rescue Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
SLURM_CONF=$conf slurmctld -f "$conf" || fail "slurmctld did not start"
SLURM_CONF=$conf slurmd -f "$conf" -N localhost || fail "slurmd did not start"
node=
for ((i = 0; i < 300; i++)); do
  node=$(SLURM_CONF=$conf timeout 5 sinfo -h -n localhost -o %T 2>/dev/null || true)
  [ "$node" = idle ] && break
  sleep 0.1
done
[ "$node" = idle ] || fail "Slurm did not start: the node is '${node:-unknown}' after 30 s"
# Both daemons listen, on the loopback address only (TCP and UDP, IPv4 and IPv6).
listening=$(ss -H -ltunp | grep -E "pid=($(cat "$tmp/slurm/slurmctld.pid")|$(cat "$tmp/slurm/slurmd.pid"))," |
  awk '{print $5}') || true
[ "$(grep -c . <<<"$listening")" -ge 2 ] || fail "the Slurm daemons are not seen listening: '$listening'"
if grep -vE '^127\.0\.0\.1:' <<<"$listening"; then
  fail "a Slurm daemon listens beyond 127.0.0.1"
fi

say "Slurm: the README's job array and its dependent merge"
readme_block slurm-script "$tmp/slurm-out" >"$tmp/submit/rescue.sh"
readme_block slurm-submit "$tmp/slurm-out" >"$tmp/submit/submit.sh"
grep -q -- '--jobs "$SLURM_CPUS_PER_TASK"' "$tmp/submit/rescue.sh" || fail "the README's Slurm script does not pass --jobs \"\$SLURM_CPUS_PER_TASK\""
grep -q -- '--dependency=afterok:' "$tmp/submit/submit.sh" || fail "the README's Slurm submission has no dependent merge"
mkdir -p "$tmp/slurm-out"
(cd "$tmp/submit" && SLURM_CONF=$conf sh -e submit.sh) >"$tmp/submit.log" 2>&1 || {
  cat "$tmp/submit.log" >&2
  fail "the README's Slurm submission failed"
}
# Waits until no job is left, failing at once on a merge that can never start.
deadline=$((SECONDS + timeout))
while :; do
  queue=$(SLURM_CONF=$conf squeue -h -o '%i %T %r') || fail "squeue does not answer"
  [ -z "$queue" ] && break
  if grep -q DependencyNeverSatisfied <<<"$queue"; then
    fail "a task of the array failed: the merge will never start ($queue)"
  fi
  ((SECONDS < deadline)) || fail "the jobs did not end within $timeout s: $queue"
  sleep 0.5
done
# Every task and the merge ended well (17 jobs).
states=$(SLURM_CONF=$conf scontrol -o show job | grep -o 'JobState=[A-Z_]*' | sort | uniq -c)
jobs=$(SLURM_CONF=$conf scontrol -o show job | wc -l)
((jobs == 17)) || fail "Slurm ran $jobs jobs, not 16 tasks and a merge: $states"
[ "$(grep -c . <<<"$states")" = 1 ] && grep -q 'JobState=COMPLETED' <<<"$states" ||
  fail "not every Slurm job completed: $states"
compare "Slurm" "$tmp/slurm-out"
"$py" - "$tmp/slurm-out" <<'PY'
import glob, json, re, sys
per = {}
for p in glob.glob(sys.argv[1] + "/manifest-*-of-16.json"):
    m = json.load(open(p, encoding="utf-8"))
    per[m["shard"]["index"]] = "%d%s" % (len(m["databases"]), "*" if m["totals"]["complete"] < len(m["databases"]) else "")
print("batch-test: Slurm: databases per shard (* status 1): " + " ".join(per[i] for i in sorted(per)))
PY
say "Slurm: stopping the cluster"
SLURM_CONF=$conf scancel --quiet --user="$(id -un)" || true
stop_pid "$tmp/slurm/slurmd.pid" slurmd
stop_pid "$tmp/slurm/slurmctld.pid" slurmctld
stop_pid "$tmp/munge/munged.pid" munged

# ---- 4. Kubernetes: the Jobs checked, then their pods' commands run here.
say "Kubernetes: examples/kubernetes/ checked, its pods' commands run"
mkdir -p "$tmp/k8s"
readme_block kubernetes "$tmp/k8s-out" >"$tmp/k8s/readme.sh"
"$py" - "$root/examples/kubernetes" "$tmp/k8s" "$tmp/k8s/readme.sh" "$root/README.md" <<'PY' ||
import os, re, shlex, sys, yaml
src, dst, shown, readme = sys.argv[1:5]
def holding(d, key):
    """The one mapping of `d` that holds `key` (Kubernetes nests a body so)."""
    (found,) = [v for v in d.values() if isinstance(v, dict) and key in v]
    return found
def job(name):
    docs = [d for d in yaml.safe_load_all(open(os.path.join(src, name), encoding="utf-8")) if d is not None]
    assert len(docs) == 1, "%s: one document, not %d" % (name, len(docs))
    d = docs[0]
    assert d.get("apiVersion") == "batch/v1" and d.get("kind") == "Job", name + ": not a batch/v1 Job"
    body = holding(d, "template")  # the Job's body
    pod = holding(body["template"], "containers")  # the pod's
    assert pod.get("restartPolicy") == "Never", name + ": a podFailurePolicy needs restartPolicy Never"
    (c,) = pod["containers"]
    cmd = c["command"] + c.get("args", [])
    assert cmd[:2] == ["/bin/sh", "-c"] and len(cmd) == 3, name + ": the command is not one sh -c script"
    rules = body.get("podFailurePolicy", {}).get("rules", [])
    fail_on_2 = [r for r in rules if r.get("action") == "FailJob"
                 and r.get("onExitCodes", {}).get("operator") == "In" and 2 in r["onExitCodes"].get("values", [])
                 and r["onExitCodes"].get("containerName", c["name"]) == c["name"]]
    assert fail_on_2, name + ": no podFailurePolicy rule that fails the Job on status 2"
    assert not any(r.get("onExitCodes", {}).get("operator") == "In" and 1 in r["onExitCodes"].get("values", [])
                   for r in rules), name + ": status 1 must not be a pod failure"
    volumes = {v["name"]: v for v in pod.get("volumes", [])}
    mounts = {}
    for m in c.get("volumeMounts", []):
        assert m["name"] in volumes, "%s: the mount %s has no volume" % (name, m["name"])
        mounts[m["mountPath"]] = m
    env = {}
    for e in c.get("env", []):
        if "value" in e:
            env[e["name"]] = str(e["value"])
        else:
            ref = e["valueFrom"]["resourceFieldRef"]
            assert ref.get("containerName", c["name"]) == c["name"]
            kind, what = ref["resource"].split(".")
            env[e["name"]] = str(c["resources"][kind][what])
    return d, body, pod, cmd[2], env, mounts
shards, sbody, spod, sscript, senv, smounts = job("rescue-shards.yaml")
merge, mbody, mpod, mscript, menv, mmounts = job("rescue-merge.yaml")
assert sbody.get("completionMode") == "Indexed", "rescue-shards.yaml: not an Indexed Job"
n = sbody["completions"]
assert isinstance(n, int) and 1 <= n and 1 <= sbody.get("parallelism", 1) <= n
m = re.search(r'--shard "\$\(\(JOB_COMPLETION_INDEX \+ 1\)\)/(\d+)"', sscript)
assert m and int(m.group(1)) == n, "rescue-shards.yaml: --shard does not count to completions (%d)" % n
assert "--rescue /mnt/archive /srv/rescued" in sscript and "--rescue-merge /srv/rescued" in mscript
assert smounts["/mnt/archive"].get("readOnly") is True, "the tree is mounted writable"
assert "/srv/rescued" in smounts and "/srv/rescued" in mmounts
sv = {v["name"]: v for v in spod["volumes"]}
mv = {v["name"]: v for v in mpod["volumes"]}
claim = lambda vols, mounts, path: vols[mounts[path]["name"]]["persistentVolumeClaim"]["claimName"]
assert claim(sv, smounts, "/srv/rescued") == claim(mv, mmounts, "/srv/rescued"), "the two Jobs write different volumes"
assert shards["metadata"]["name"] != merge["metadata"]["name"]
# The README's commands: the files applied in order, the wait on the shards' Job.
text = open(shown, encoding="utf-8").read()
applied = re.findall(r"kubectl apply -f (\S+)", text)
assert applied == ["examples/kubernetes/rescue-shards.yaml", "examples/kubernetes/rescue-merge.yaml"], applied
waited = re.findall(r"kubectl wait --for=condition=complete \S+ job/(\S+)", text)
assert waited == [shards["metadata"]["name"]], "the README waits on %s" % waited
# The README's words on the Indexed Job.
words = open(readme, encoding="utf-8").read()
for key in ("completions", "parallelism"):
    assert "`%s: %d`" % (key, sbody[key]) in words, "the README does not say %s: %d" % (key, sbody[key])
# The pods as shell scripts: the environment Kubernetes gives, then the command.
with open(os.path.join(dst, "count"), "w") as f:
    f.write("%d\n" % n)
for name, script, env in (("shard.sh", sscript, senv), ("merge.sh", mscript, menv)):
    with open(os.path.join(dst, name), "w") as f:
        for k, v in sorted(env.items()):
            f.write("%s=%s; export %s\n" % (k, shlex.quote(v), k))
        f.write(script)
PY
  fail "examples/kubernetes/ is not a sound pair of Jobs, or the README says otherwise"
k8s_count=$(cat "$tmp/k8s/count")
for f in shard.sh merge.sh; do
  sed -i -e "s#/mnt/archive#$tree#g" -e "s#/srv/rescued#$tmp/k8s-out#g" "$tmp/k8s/$f"
done
mkdir -p "$tmp/k8s-out"
for ((index = 0; index < k8s_count; index++)); do
  JOB_COMPLETION_INDEX=$index sh "$tmp/k8s/shard.sh" >>"$tmp/k8s.log" 2>&1 || {
    cat "$tmp/k8s.log" >&2
    fail "Kubernetes: the pod of index $index would fail"
  }
done
sh "$tmp/k8s/merge.sh" >>"$tmp/k8s.log" 2>&1 || {
  cat "$tmp/k8s.log" >&2
  fail "Kubernetes: the merge pod would fail"
}
compare "Kubernetes (its pods' commands)" "$tmp/k8s-out"

[ "$(tree_sum)" = "$tree_before" ] || fail "the tree was written"
passed=1
say "passed in $(($(date +%s) - start_time)) s"
