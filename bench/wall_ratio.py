#!/usr/bin/env python3
"""Wall time of two whole processes side by side, A against B.

Usage: wall_ratio.py ROUNDS 'COMMAND A' 'COMMAND B'

Each round times A and B in turn with hyperfine (30 runs each after 3 of
warm-up, no shell), each process's standard output a file in the working
folder (a peer that writes its picture there writes a real file, as
macpaint does with -o, not into /dev/null), so that a drift in the
machine's speed falls on both,
and every other round B first: whichever runs first in a round comes out a
few per cent slower on this machine (the same program against itself gives
about 1.04 in a fixed order);
the figure is the median over the rounds of A's median over B's. Then the
peak resident memory of each, from /usr/bin/time, median of five runs.
Prints one line: A's and B's median wall time, the ratio's median, least
and greatest, and the two peaks.
"""
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile


def medians(a, b):
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "times.json")
        subprocess.run(["hyperfine", "-N", "--warmup", "3", "--runs", "30", "--style", "none",
                        "--output", os.path.join(os.getcwd(), "standard-output"),
                        "--export-json", report, a, b],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(report, encoding="utf-8") as f:
            results = json.load(f)["results"]
    return [statistics.median(result["times"]) for result in results]


def peak_kib(command):
    peaks = []
    for _ in range(5):
        with open("standard-output", "wb") as output:
            done = subprocess.run(["/usr/bin/time", "-f", "%M"] + shlex.split(command),
                                  stdout=output, stderr=subprocess.PIPE, text=True, check=True)
        peaks.append(int(done.stderr.strip().splitlines()[-1]))
    return statistics.median(peaks)


def main():
    rounds, a, b = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    times_a, times_b, ratios = [], [], []
    for round_number in range(rounds):
        if round_number % 2 == 0:
            time_a, time_b = medians(a, b)
        else:
            time_b, time_a = medians(b, a)
        times_a.append(time_a)
        times_b.append(time_b)
        ratios.append(time_a / time_b)
    print(f"{statistics.median(times_a) * 1e3:.3f} ms  {statistics.median(times_b) * 1e3:.3f} ms  "
          f"ratio {statistics.median(ratios):.2f} ({min(ratios):.2f} to {max(ratios):.2f})  "
          f"peak {peak_kib(a):.0f} KiB  {peak_kib(b):.0f} KiB")


if __name__ == "__main__":
    main()
