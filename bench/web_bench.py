#!/usr/bin/env python3
"""The page's budget: what it downloads, gzip-compressed, and how long a
MacPaint file takes from being opened to the frame that shows it.

  python3 bench/web_bench.py [--site build/wasm/site] [--fixtures ../shared/fixtures] [--rounds 5]

Sizes: macpaint.wasm, macpaint.js and app.js each compressed by gzip -9
(the budget is 200 KB together). Times: Debian's chromium, headless, loads
the page from a loopback server; each fixture is given to the file input
alone, ROUNDS times, and the page's User Timing measure "shown NAME" (from
the input's change event to the next animation frame after the file's card
and picture are drawn) is read back. The budget is 100 ms.
"""

import argparse
import gzip
import statistics
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "web"))
from chromium import Browser, Site  # noqa: E402

BUDGET_BYTES = 200 * 1000
BUDGET_MS = 100.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=str(ROOT / "build" / "wasm" / "site"))
    parser.add_argument("--fixtures", default=str(ROOT.parent / "shared" / "fixtures"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    site_folder = Path(args.site).resolve()

    total = 0
    for name in ("macpaint.wasm", "macpaint.js", "app.js"):
        raw = (site_folder / name).read_bytes()
        packed = len(gzip.compress(raw, 9))
        total += packed
        print(f"{name:14} {len(raw):8,} bytes, {packed:8,} gzip")
    print(f"{'together':14} {'':8}        {total:8,} gzip (budget {BUDGET_BYTES:,}):"
          f" {'within' if total <= BUDGET_BYTES else 'OVER'}")

    fixtures = sorted(p for p in Path(args.fixtures).resolve().iterdir()
                      if p.with_name(p.name + ".pbm").exists())
    times = {fixture.name: [] for fixture in fixtures}
    with tempfile.TemporaryDirectory(prefix="web-bench-") as scratch:
        site = Site(site_folder)
        browser = Browser(scratch)
        try:
            browser.navigate(f"{site.origin}/index.html")
            opened = 0
            for _ in range(args.rounds):
                for fixture in fixtures:
                    browser.set_files("#files", [fixture])
                    opened += 1
                    browser.wait_for(f"document.body.dataset.opened === '{opened}'")
                    measure = f"shown {fixture.name}"
                    times[fixture.name].append(browser.wait_for(
                        f"(performance.getEntriesByName({measure!r}).pop() || {{}}).duration"))
                    browser.evaluate("performance.clearMeasures()")
        finally:
            browser.close()
            site.close()

    every = [t for ts in times.values() for t in ts]
    slowest = max(times, key=lambda name: max(times[name]))
    print(f"\nopened to shown, {len(fixtures)} fixtures x {args.rounds} rounds (ms):")
    print(f"  median {statistics.median(every):.1f}, 90th percentile "
          f"{statistics.quantiles(every, n=10)[-1]:.1f}, slowest {max(every):.1f} ({slowest})")
    print(f"  budget {BUDGET_MS:.0f} ms: {'within' if max(every) <= BUDGET_MS else 'OVER'}")
    return 0 if total <= BUDGET_BYTES and max(every) <= BUDGET_MS else 1


if __name__ == "__main__":
    sys.exit(main())
