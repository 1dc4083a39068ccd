#!/usr/bin/env python3
"""End-to-end benchmark: self-extracting files made with mksfx against the
archivers people already use, on the same archives, in one run.

For each archive (Deflate by zip -9, Deflate64 by 7z, Stored by zip -0,
encrypted Deflate by zip -P, and 15,000 tiny files) it times testing and
extraction into an empty folder by the stub, unzip, 7z and bsdtar, takes the
best of a few runs, and prints the times and the ratios stub/peer. The runs of
one archive and task go round by round (every program once per round), so a
change of load on the machine falls on all of them alike.

Every stub timing is taken twice: as the program starts by default and with
VORSFX_THREADS=1 (one thread, no workers), and the ratio of the two is
printed with the processor time per wall-clock second of each. For the tiny
archive the stub is also timed with its normal output going to a file, and
the system calls of every program on that archive are counted with strace.
It also reports each program's peak memory (maximum resident set) and, for
the Stored archive, the time of copying the same bytes with cp.

usage: e2e.py BUILD_DIR CORPUS_DIR [RUNS]
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

build, corpus = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
stub = os.path.join(build, "vorsfx")
mksfx = os.path.join(build, "mksfx")
kinds = ["text", "source", "binary", "random"]
work = os.path.join(corpus, "e2e")
os.makedirs(work, exist_ok=True)
PASSWORD = "benchpass"
ARCHIVES = ["deflate", "deflate64", "stored", "encrypted", "tiny"]
TASKS = ["test", "extract"]
PEERS = ["unzip", "7z", "bsdtar"]

# The stub as it starts by default, and held to one thread.
THREADS = "VORSFX_THREADS"
ENV_DEFAULT = {k: v for k, v in os.environ.items() if k != THREADS}
ENV_ONE = dict(ENV_DEFAULT, **{THREADS: "1"})
# Where a run's standard output goes when it goes to a file.
OUT_FILE = os.path.join(work, "stdout.txt")


def sh(args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


PEAK = os.path.join(work, "peak")


def build_peak():
    """The small static runner that measures a command's time and peak memory."""
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peak.c")
    sh(["cc", "-O2", "-static", "-o", PEAK, src])


# One measured run: wall-clock seconds, peak KB, exit code, processor seconds.
Result = collections.namedtuple("Result", "seconds peak code cpu")


class Job:
    """A command to time. make_args(target) answers (args, cwd); with fresh,
    target is a new empty folder for each run. to_file sends standard output
    to a file instead of /dev/null."""

    def __init__(self, make_args, fresh=False, env=None, to_file=False):
        self.make_args, self.fresh, self.to_file = make_args, fresh, to_file
        self.env = ENV_DEFAULT if env is None else env

    def _run(self, prefix, stderr):
        target = tempfile.mkdtemp(dir=work, prefix="x-") if self.fresh else None
        args, cwd = self.make_args(target)
        try:
            with open(OUT_FILE if self.to_file else os.devnull, "wb") as out:
                return subprocess.run(prefix + args, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=stderr)
        finally:
            if target:
                shutil.rmtree(target, ignore_errors=True)

    def measure(self):
        r = self._run([PEAK], subprocess.PIPE)
        seconds, peak, code, user, system = r.stderr.decode().strip().split("\n")[-1].split()
        return Result(float(seconds), int(peak), int(code), float(user) + float(system))

    def count_calls(self):
        """System calls of one run, all threads and children: (total, {name: calls}),
        or None when strace is missing or fails."""
        if shutil.which("strace") is None:
            return None
        log = os.path.join(work, "strace.txt")
        r = self._run(["strace", "-c", "-f", "-o", log, "--"], subprocess.DEVNULL)
        if r.returncode != 0 or not os.path.exists(log):
            return None
        calls, total = {}, None
        for line in open(log):
            f = line.split()
            # "% time  seconds  usecs/call  calls  [errors]  syscall"
            if len(f) < 5 or not f[3].isdigit():
                continue
            if f[-1] == "total":
                total = int(f[3])
            else:
                calls[f[-1]] = int(f[3])
        os.remove(log)
        return None if total is None else (total, calls)


def best_of(jobs):
    """Times every job of a dict runs + 1 times, one round after another
    (the first round warms up and is not counted). Answers, per key, the
    best time with the peak memory and exit code of the last run and the
    processor time of the best run."""
    found = {key: None for key in jobs}
    for i in range(runs + 1):
        for key, job in jobs.items():
            r = job.measure()
            if i == 0:
                continue
            b = found[key]
            if b is None or r.seconds < b.seconds:
                b = r
            found[key] = Result(b.seconds, r.peak, r.code, b.cpu)
    return found


# ---- the archives -----------------------------------------------------------
def build_archives():
    files = [os.path.join(corpus, k + ".raw") for k in kinds]
    made = {}

    def zip_with(name, extra):
        path = os.path.join(work, name + ".zip")
        if not os.path.exists(path):
            sh(["zip", "-q", "-j"] + extra + [path] + files)
        made[name] = path

    zip_with("deflate", ["-9"])
    zip_with("stored", ["-0"])
    zip_with("encrypted", ["-9", "-P", PASSWORD])
    path = os.path.join(work, "deflate64.zip")
    if not os.path.exists(path):
        sh(["7z", "a", "-tzip", "-mm=Deflate64", "-mx=7", path] + files)
    made["deflate64"] = path

    tiny = os.path.join(work, "tiny.zip")
    if not os.path.exists(tiny):
        src = os.path.join(work, "tiny-src")
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        text = open(files[0], "rb").read(4 << 20)
        for i in range(15000):
            size = 64 + (i * 7919) % 1400
            at = (i * 104729) % (len(text) - size)
            with open(os.path.join(src, "f%05d.txt" % i), "wb") as f:
                f.write(text[at:at + size])
        sh(["zip", "-q", "-9", "-r", tiny, "."], cwd=src)
        shutil.rmtree(src)
    made["tiny"] = tiny

    sfx = {}
    for name, path in made.items():
        out = path[:-4] + ".sfx"
        sh([mksfx, "--stub", stub, path, out])
        sfx[name] = out
    return made, sfx


# ---- the commands -----------------------------------------------------------
def stub_job(sfx_path, name, task, env, to_file=False):
    """The stub; quiet (-silent) unless its output goes to a file."""
    pw = ["-password=" + PASSWORD] if name == "encrypted" else []
    quiet = [] if to_file else ["-silent"]
    if task == "test":
        return Job(lambda d: ([sfx_path, "-test"] + quiet + pw, None), env=env, to_file=to_file)
    return Job(lambda d: ([sfx_path] + quiet + ["-overwrite=all"] + pw, d), True, env, to_file)


PEER_LABEL = {("unzip", "test"): "unzip -tq", ("7z", "test"): "7z t", ("bsdtar", "test"): "bsdtar -xOf",
              ("unzip", "extract"): "unzip", ("7z", "extract"): "7z x", ("bsdtar", "extract"): "bsdtar -xf"}


def peer_job(peer, zip_path, name, task):
    """A peer, or None when it is not installed. Their output goes to
    /dev/null (bsdtar -xOf writes the members' data there)."""
    if shutil.which(peer) is None:
        return None
    enc = name == "encrypted"
    if peer == "unzip":
        pw = ["-P", PASSWORD] if enc else []
        if task == "test":
            return Job(lambda d: (["unzip", "-tq"] + pw + [zip_path], None))
        return Job(lambda d: (["unzip", "-q", "-o"] + pw + ["-d", d, zip_path], None), True)
    if peer == "7z":
        pw = ["-p" + PASSWORD] if enc else []
        if task == "test":
            return Job(lambda d: (["7z", "t"] + pw + [zip_path], None))
        return Job(lambda d: (["7z", "x", "-y"] + pw + ["-o" + d, zip_path], None), True)
    pw = ["--passphrase", PASSWORD] if enc else []
    if task == "test":
        return Job(lambda d: (["bsdtar", "-xOf", zip_path] + pw, None))
    return Job(lambda d: (["bsdtar", "-xf", zip_path, "-C", d] + pw, None), True)


# ---- printing ---------------------------------------------------------------
def ok(r):
    return r is not None and r.code == 0


def ratio(a, b):
    """a / b as a table cell, "-" when either run failed."""
    return "%7.2f" % (a.seconds / b.seconds) if ok(a) and ok(b) else "%7s" % "-"


def secs(r):
    return "%9.3f" % r.seconds if ok(r) else "%9s" % "-"


def cores(r):
    """Processor time per wall-clock second: 1.00 is one core busy throughout."""
    return "%6.2f" % (r.cpu / r.seconds) if ok(r) and r.seconds > 0 else "%6s" % "-"


def stub_flag(*rs):
    bad = ["exit %d" % r.code for r in rs if r is not None and r.code != 0]
    return "  (stub %s)" % ", ".join(bad) if bad else ""


def main():
    started = time.monotonic()
    build_peak()
    made, sfx = build_archives()
    members = len(zipfile.ZipFile(made["tiny"]).infolist())
    print("== end to end: best of %d runs; %d cores usable; load average %.1f at the start ==" % (
        runs, len(os.sched_getaffinity(0)), os.getloadavg()[0]))
    print("stub: -silent, %s unset (default) or =1 (one thread); ratio = stub time / peer time,"
          " below 1 is faster" % THREADS)
    print()
    print("%-10s %-8s %9s %9s %7s %9s %7s %9s %7s" % (
        "archive", "task", "stub s", "unzip s", "ratio", "7z s", "ratio", "bsdtar s", "ratio"))
    res = {}
    for name in ARCHIVES:
        for task in TASKS:
            jobs = {"stub": stub_job(sfx[name], name, task, ENV_DEFAULT),
                    "stub1": stub_job(sfx[name], name, task, ENV_ONE)}
            if name == "tiny":
                jobs["file"] = stub_job(sfx[name], name, task, ENV_DEFAULT, True)
                jobs["file1"] = stub_job(sfx[name], name, task, ENV_ONE, True)
            for p in PEERS:
                job = peer_job(p, made[name], name, task)
                if job is not None:
                    jobs[p] = job
            found = best_of(jobs)
            for key, r in found.items():
                res[(name, task, key)] = r
            ours = found["stub"]
            cells = " ".join("%s %s" % (secs(found.get(p)), ratio(ours, found.get(p))) for p in PEERS)
            print("%-10s %-8s %s %s%s" % (name, task, secs(ours), cells,
                                          stub_flag(ours, found["stub1"])), flush=True)

    # Stored data against a plain copy of the same bytes.
    raws = [os.path.join(corpus, k + ".raw") for k in kinds]
    found = best_of({"cp": Job(lambda d: (["cp"] + raws + [d], None), True),
                     "stub": stub_job(sfx["stored"], "stored", "extract", ENV_DEFAULT)})
    print()
    print("stored extraction %.3f s, cp of the same bytes %.3f s: ratio %.2f" % (
        found["stub"].seconds, found["cp"].seconds, found["stub"].seconds / found["cp"].seconds))

    print()
    print("== threads: stub by default against %s=1 (both -silent) ==" % THREADS)
    print("default/1: below 1 is faster by default; speedup = one-thread time / default time;")
    print("cores = processor time per wall-clock second")
    print("%-10s %-8s %9s %9s %7s %7s %9s %9s %6s %6s" % (
        "archive", "task", "default s", "1 thr s", "def/1", "speedup", "def/unzip", "1/unzip",
        "cores", "1 thr"))
    for name in ARCHIVES:
        for task in TASKS:
            a, b, u = res[(name, task, "stub")], res[(name, task, "stub1")], res.get((name, task, "unzip"))
            speedup = "%7.2f" % (b.seconds / a.seconds) if ok(a) and ok(b) else "%7s" % "-"
            print("%-10s %-8s %s %s %s %s %9s %9s %s %s" % (
                name, task, secs(a), secs(b), ratio(a, b), speedup, ratio(a, u).strip(),
                ratio(b, u).strip(), cores(a), cores(b)))

    print()
    print("== many small members: tiny archive, %d members, stub output to a file ==" % members)
    print("(peers as above, output to /dev/null; ratio = stub time / peer time)")
    print("%-8s %9s %9s %7s %9s %7s %9s %7s %9s %7s %8s" % (
        "task", "stub s", "1 thr s", "def/1", "unzip s", "ratio", "7z s", "ratio", "bsdtar s", "ratio",
        "peak KB"))
    for task in TASKS:
        a, b = res[("tiny", task, "file")], res[("tiny", task, "file1")]
        cells = " ".join("%s %s" % (secs(res.get(("tiny", task, p))), ratio(a, res.get(("tiny", task, p))))
                         for p in PEERS)
        print("%-8s %s %s %s %s %8d%s" % (task, secs(a), secs(b), ratio(a, b), cells, a.peak,
                                          stub_flag(a, b)))

    print()
    print("== system calls per member: tiny archive, %d members (strace -c -f, one run each) ==" % members)
    print("%-22s %-8s %9s %8s  %s" % ("program", "task", "calls", "/member", "largest, per member"))
    rows = []
    for task in TASKS:
        rows.append(("stub, output to file", task, stub_job(sfx["tiny"], "tiny", task, ENV_DEFAULT, True)))
        rows.append(("stub, 1 thread", task, stub_job(sfx["tiny"], "tiny", task, ENV_ONE, True)))
        rows.append(("stub -silent", task, stub_job(sfx["tiny"], "tiny", task, ENV_DEFAULT)))
        for p in PEERS:
            job = peer_job(p, made["tiny"], "tiny", task)
            if job is not None:
                rows.append((PEER_LABEL[(p, task)], task, job))
    for label, task, job in rows:
        counted = job.count_calls()
        if counted is None:
            print("%-22s %-8s %9s" % (label, task, "(strace failed)"))
            continue
        total, calls = counted
        # The four most frequent calls, leaving out those made about once per run.
        top = [kv for kv in sorted(calls.items(), key=lambda kv: (-kv[1], kv[0]))[:4]
               if kv[1] >= members / 200]
        print("%-22s %-8s %9d %8.2f  %s" % (label, task, total, total / members,
                                            ", ".join("%s %.2f" % (n, c / members) for n, c in top)))

    print()
    print("== peak memory (maximum resident set, KB; stub -silent) ==")
    print("%-10s %-8s %9s %9s %9s %7s" % ("archive", "task", "stub", "stub 1thr", "unzip", "ratio"))
    for name in ARCHIVES:
        for task in TASKS:
            a, b, u = res[(name, task, "stub")], res[(name, task, "stub1")], res.get((name, task, "unzip"))
            up = u.peak if u is not None else 0
            print("%-10s %-8s %9d %9d %9d %7.2f" % (name, task, a.peak, b.peak, up, a.peak / up if up else 0))
    print()
    print("load average at the end: %.1f; end to end took %.0f s" % (
        os.getloadavg()[0], time.monotonic() - started))


if __name__ == "__main__":
    main()
