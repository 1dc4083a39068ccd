#!/usr/bin/env python3
"""End-to-end benchmark: self-extracting files made with mksfx against the
archivers people already use, on the same archives, in one run.

For each archive (Deflate by zip -9, Deflate64 by 7z, Stored by zip -0,
encrypted Deflate by zip -P, and about 15,000 tiny files) it times testing and
extraction into an empty folder by the stub, unzip, 7z and bsdtar, takes the
best of a few runs, and prints the times and the ratios stub/peer. It also
reports each program's peak memory (maximum resident set) and, for the Stored
archive, the time of copying the same bytes with cp.

usage: e2e.py BUILD_DIR CORPUS_DIR [RUNS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

build, corpus = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
stub = os.path.join(build, "vorsfx")
mksfx = os.path.join(build, "mksfx")
kinds = ["text", "source", "binary", "random"]
work = os.path.join(corpus, "e2e")
os.makedirs(work, exist_ok=True)
PASSWORD = "benchpass"


def sh(args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


PEAK = os.path.join(work, "peak")


def build_peak():
    """The small static runner that measures a command's time and peak memory."""
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peak.c")
    sh(["cc", "-O2", "-static", "-o", PEAK, src])


def measure(args, cwd=None):
    """Runs args once; answers (seconds, peak KB, exit code)."""
    r = subprocess.run([PEAK] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds, peak, code = r.stderr.decode().strip().split("\n")[-1].split()
    return float(seconds), int(peak), int(code)


def best(make_args, fresh_dir=False):
    """Best time of `runs` runs (after one warm-up); peak memory of the last."""
    times, peak, code = [], 0, 0
    for i in range(runs + 1):
        target = None
        if fresh_dir:
            target = tempfile.mkdtemp(dir=work, prefix="x-")
        args, cwd = make_args(target)
        seconds, peak, code = measure(args, cwd)
        if target:
            shutil.rmtree(target, ignore_errors=True)
        if i > 0:
            times.append(seconds)
    return min(times), peak, code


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


def main():
    build_peak()
    made, sfx = build_archives()
    have_7z = shutil.which("7z") is not None
    have_bsdtar = shutil.which("bsdtar") is not None

    print("== end to end (best of %d runs; ratio = stub time / peer time, below 1 is faster) ==" % runs)
    header = "%-10s %-8s %9s %9s %7s %9s %7s %9s %7s" % (
        "archive", "task", "stub s", "unzip s", "ratio", "7z s", "ratio", "bsdtar s", "ratio")
    print(header)
    memory = []
    for name in ["deflate", "deflate64", "stored", "encrypted", "tiny"]:
        zipfile_path, sfx_path = made[name], sfx[name]
        pw = ["-password=" + PASSWORD] if name == "encrypted" else []
        upw = ["-P", PASSWORD] if name == "encrypted" else []
        spw = ["-p" + PASSWORD] if name == "encrypted" else []
        for task in ["test", "extract"]:
            if task == "test":
                ours = best(lambda d: ([sfx_path, "-test", "-silent"] + pw, None))
                unz = best(lambda d: (["unzip", "-tq"] + upw + [zipfile_path], None))
                sev = best(lambda d: (["7z", "t"] + spw + [zipfile_path], None)) if have_7z else None
                bsd = (best(lambda d: (["bsdtar", "-xOf", zipfile_path]
                                       + (["--passphrase", PASSWORD] if upw else []), None))
                       if have_bsdtar else None)
            else:
                ours = best(lambda d: ([sfx_path, "-silent", "-overwrite=all"] + pw, d), True)
                unz = best(lambda d: (["unzip", "-q", "-o"] + upw + ["-d", d, zipfile_path], None), True)
                sev = (best(lambda d: (["7z", "x", "-y"] + spw + ["-o" + d, zipfile_path], None), True)
                       if have_7z else None)
                bsd = (best(lambda d: (["bsdtar", "-xf", zipfile_path, "-C", d]
                                       + (["--passphrase", PASSWORD] if upw else []), None), True)
                       if have_bsdtar else None)

            def cell(peer):
                if peer is None or peer[2] != 0:
                    return "%9s %7s" % ("-", "-")
                return "%9.3f %7.2f" % (peer[0], ours[0] / peer[0])

            flag = "" if ours[2] in (0,) else "  (stub exit %d)" % ours[2]
            print("%-10s %-8s %9.3f %s %s %s%s" % (name, task, ours[0], cell(unz), cell(sev), cell(bsd), flag))
            memory.append((name, task, ours[1], unz[1]))

    # Stored data against a plain copy of the same bytes.
    raws = [os.path.join(corpus, k + ".raw") for k in kinds]
    cp = best(lambda d: (["cp"] + raws + [d], None), True)
    ours = best(lambda d: ([sfx["stored"], "-silent", "-overwrite=all"], d), True)
    print()
    print("stored extraction %.3f s, cp of the same bytes %.3f s: ratio %.2f" % (ours[0], cp[0], ours[0] / cp[0]))

    print()
    print("== peak memory (maximum resident set, KB) ==")
    print("%-10s %-8s %9s %9s %7s" % ("archive", "task", "stub", "unzip", "ratio"))
    for name, task, a, b in memory:
        print("%-10s %-8s %9d %9d %7.2f" % (name, task, a, b, a / b if b else 0))


main()
