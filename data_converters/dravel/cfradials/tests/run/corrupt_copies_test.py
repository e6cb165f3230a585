#!/usr/bin/env python3
"""Damaged copies of the real CfRadial files, converted one by one.

usage: corrupt_copies_test.py CFR2VOLUME SUMMARY NCCOPY TEMPLATES DATA_DIR [COPIES]

From every file of DATA_DIR (and a classic copy of it made by nccopy) the
script makes truncated, bit-flipped and header-inflated copies with a fixed
seed, converts each in a ZARN_* tree of its own and checks the outcome:
status 0 with an output that decodes (SUMMARY reads it), or status 1 with
one clear error line in the log and no output. No run may end by a signal
or take longer than LIMIT seconds. Skips (status 77) without the folder.
"""
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

LIMIT = 60.0  # seconds a run may take, far above any real conversion
CLEAR_LINES = (" : NetCDF ERROR: ", " : Failed to read ", " : Conversion failed: ", " : No sweep found",
               " : Unsupported ", " : LZ4 compression failed", " : No moment to convert in ",
               " : No position in ")


def damaged_copies(sources, count, rng):
    """(name, bytes) pairs: truncations, bit flips and inflated 32-bit fields."""
    kinds = ("truncated", "flipped", "inflated")
    for i in range(count):
        name, data = sources[i % len(sources)]
        kind = kinds[(i // len(sources)) % len(kinds)]
        data = bytearray(data)
        if kind == "truncated":
            data = data[:rng.randrange(8, len(data))]
        elif kind == "flipped":
            for _ in range(rng.randrange(1, 9)):
                at = rng.randrange(len(data))
                data[at] ^= 1 << rng.randrange(8)
        else:
            # A 32-bit field of the header (the first 4 KiB) made huge.
            at = rng.randrange(0, min(len(data), 4096) - 4) & ~3
            data[at:at + 4] = rng.choice((0x7FFFFFF0, 0x10000000, 0xFFFFFFFF)).to_bytes(4, "big")
        yield f"{i:03d}_{kind}_{name}", bytes(data)


def convert(args, work, name, data):
    cfr2volume, summary, templates = args
    root = os.path.join(work, name)
    for d in ("config", "log", "temp"):
        os.makedirs(os.path.join(root, d))
    shutil.copy(os.path.join(templates, "sites_map.conf"), os.path.join(root, "config"))
    with open(os.path.join(root, "config", "cfr2volume.conf"), "w") as f:
        f.write("append_log=false\n")
    path = os.path.join(root, "in.nc")
    with open(path, "wb") as f:
        f.write(data)
    out = os.path.join(root, "out.pb")
    env = {k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS") or k == "PATH"}
    env.update(ZARN_CONFIG=os.path.join(root, "config"), ZARN_LOG=os.path.join(root, "log"),
               ZARN_TEMP=os.path.join(root, "temp"), ZARN_LOG_LEVEL="INFO")
    start = time.monotonic()
    try:
        run = subprocess.run([cfr2volume, "-i", path, "-o", out], env=env, capture_output=True,
                             timeout=LIMIT)
    except subprocess.TimeoutExpired:
        return f"{name}: no end within {LIMIT:.0f} s"
    took = time.monotonic() - start
    try:
        with open(os.path.join(root, "log", "cfr2volume.log"), errors="replace") as f:
            log = f.read()
    except OSError:
        log = ""
    problem = None
    if run.returncode < 0:
        problem = f"ended by signal {-run.returncode}"
    elif run.returncode == 0:
        if not os.path.exists(out):
            problem = "status 0 without output"
        elif subprocess.run([summary, out], capture_output=True).returncode != 0:
            problem = "output does not decode"
    elif run.returncode == 1:
        errors = [line for line in log.splitlines() if "[error]" in line]
        if os.path.exists(out):
            problem = "status 1 with an output"
        elif not errors or not any(c in errors[-1] for c in CLEAR_LINES):
            problem = "status 1 without a clear error line"
    else:
        problem = f"status {run.returncode}"
    if problem:
        return f"{name}: {problem} ({took:.1f} s)\n{run.stderr.decode(errors='replace')[-2000:]}\n{log[-600:]}"
    shutil.rmtree(root)
    return None


def main():
    if len(sys.argv) not in (6, 7):
        print(__doc__, file=sys.stderr)
        return 2
    cfr2volume, summary, nccopy, templates, data_dir = sys.argv[1:6]
    count = int(sys.argv[6]) if len(sys.argv) == 7 else 240
    if not os.path.isdir(data_dir):
        print(f"skipped: no real CfRadial files at {data_dir}")
        return 77
    rng = random.Random(20261217)
    with tempfile.TemporaryDirectory(prefix="cfr2volume-corrupt-") as work:
        sources = []
        for entry in sorted(os.listdir(data_dir)):
            if not entry.endswith(".nc"):
                continue
            path = os.path.join(data_dir, entry)
            with open(path, "rb") as f:
                sources.append((entry[:24], f.read()))
            classic = os.path.join(work, "classic_" + entry)
            if subprocess.run([nccopy, "-k", "classic", path, classic], capture_output=True).returncode == 0:
                with open(classic, "rb") as f:
                    sources.append(("classic_" + entry[:16], f.read()))
        jobs = max(1, os.cpu_count() or 1)
        failures = []
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            runs = [pool.submit(convert, (cfr2volume, summary, templates), work, name, data)
                    for name, data in damaged_copies(sources, count, rng)]
            failures = [r.result() for r in runs if r.result() is not None]
        for failure in failures:
            print(failure)
        print(f"{count} damaged copies of {len(sources)} files: {count - len(failures)} ended cleanly")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
