"""Tabulates module_bench's JSON output: the median time of each call per
image beside its baseline, and the ratio of the two (scripts/bench.sh time)."""
import json
import sys

GOALS = {"load": 1.5, "load_fresh": 1.5, "save": 2.0, "save_as_is": 2.0}
BASELINE = {"load": "read", "load_fresh": "read", "save": "write", "save_as_is": "write"}


def main(path):
    with open(path) as f:
        report = json.load(f)
    times = {}
    for run in report["benchmarks"]:
        if run.get("aggregate_name", "median") != "median" or "error_occurred" in run:
            continue
        call, image = run["run_name"].split("/")[:2]
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[run["time_unit"]]
        times[(call, image)] = run["real_time"] * scale
    images = list(dict.fromkeys(image for _, image in times))
    print(f"{'image':10} {'read us':>8} {'write us':>9}   "
          + "   ".join(f"{call + ' us':>14} {'x base':>6}" for call in GOALS))
    for image in images:
        row = f"{image:10} {times.get(('read', image), 0):8.1f} {times.get(('write', image), 0):9.1f}   "
        cells = []
        for call, goal in GOALS.items():
            took = times.get((call, image))
            base = times.get((BASELINE[call], image))
            if took is None or not base:
                cells.append(f"{'-':>14} {'-':>6}")
                continue
            ratio = took / base
            mark = " " if ratio <= goal else "!"
            cells.append(f"{took:14.1f} {ratio:5.2f}{mark}")
        print(row + "  ".join(cells))
    print("x base: time over the baseline (read for loads, write for saves);"
          " ! marks a ratio above its goal (load 1.5, save 2)")


if __name__ == "__main__":
    main(sys.argv[1])
