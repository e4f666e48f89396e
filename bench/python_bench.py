#!/usr/bin/env python3
"""The Python module's benchmark: random points over the EGM96 15' grid held
in numpy arrays, evaluated by the module in one thread and in 2, 4 and 8, by
the library's own batch evaluation in C++ (bench_batch), and by scipy's
RectBivariateSpline (bicubic, s=0) on the same nodes in degrees. Each round
times every command once, in a new order; the figures are the medians of
the rounds and the ratios are paired within the rounds. The module's values are
checked bit for bit against the C++ batch.

  cmake --build --preset default --target gridinterp_python bench_batch
  PYTHONPATH=build/default/python /usr/bin/python3 bench/python_bench.py

The grid is bench/cache/egm96/ORVEL_da when bench/run has made it, otherwise
it is converted from the GTX file of Debian's proj-data.
"""
import argparse
import datetime
import os
import platform
import random
import statistics
import struct
import subprocess
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
CACHE = ROOT / "bench" / "cache"
PROJ_GTX = Path("/usr/share/proj/egm96_15.gtx")
RAD_TO_DEG = 57.29577951  # the program's factor
NO_VALUE = 999999.0
SEED = 20261224


def gtx_nodes(path):
    """Heights (metres, float64) of a GTX file, rows from the north, and the
    grid's south-west corner and spacings (degrees)."""
    raw = path.read_bytes()
    lat0, lon0, dlat, dlon, rows, cols = struct.unpack(">4d2i", raw[:40])
    h = np.frombuffer(raw, dtype=">f4", offset=40, count=rows * cols).reshape(rows, cols)
    return h[::-1].astype(np.float64), lat0, lon0, dlat, dlon


def grid_file_from_gtx(gtx, out):
    """The grid file of a world-wide GTX grid: its columns and the first one
    repeated at the eastern limit, node values in metres x 10000."""
    h, lat0, lon0, dlat, dlon = gtx_nodes(gtx)
    rows, cols = h.shape
    nodes = np.rint(np.concatenate([h, h[:, :1]], axis=1) * 10000).astype("<i4")

    def angle(deg):  # degrees, minutes, seconds x 1e6 of a whole number of seconds
        uas = round(abs(deg) * 3600) * 1_000_000
        d, m, s = uas // 3_600_000_000, uas // 60_000_000 % 60, uas % 60_000_000
        if deg >= 0:
            return [d, m, s]
        return [-d, m, s] if d > 0 else [0, -m, -s]

    lat1, lon1 = lat0 + (rows - 1) * dlat, lon0 + cols * dlon
    header = sum((angle(a) for a in (lat0, lat1, lon0, lon1, dlat, dlon)), [])
    out.parent.mkdir(parents=True, exist_ok=True)
    tmp = out.with_suffix(".tmp")
    tmp.write_bytes(np.array(header, dtype="<i4").tobytes() + nodes.tobytes())
    tmp.rename(out)


def grid_nodes(path):
    """The nodes of a grid file (metres, rows from the north; NaN for none)
    and its limits and spacings (degrees), read here for scipy."""
    raw = np.fromfile(path, dtype="<i4")
    rec = raw[:18].tolist()

    def angle(k):
        d, m, s = rec[3 * k: 3 * k + 3]
        return d + m / 60 + s / 3.6e9 if d >= 0 and m >= 0 and s >= 0 else d - abs(m) / 60 - abs(s) / 3.6e9

    lat_min, lat_max, lon_min, lon_max, dlat, dlon = (angle(k) for k in range(6))
    rows, cols = round((lat_max - lat_min) / dlat) + 1, round((lon_max - lon_min) / dlon) + 1
    nodes = raw[18:18 + rows * cols].reshape(rows, cols).astype(np.float64) / 10000
    return nodes, lat_min, lat_max, lon_min, lon_max


def seconds(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--points", type=int, default=10_000_000)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--threads", default="1,2,4,8", help="thread counts of the module (first: the reference)")
    ap.add_argument("--build", default=str(ROOT / "build" / "default"), help="build tree with bench/bench_batch")
    args = ap.parse_args()

    import gridinterp
    from scipy.interpolate import RectBivariateSpline

    grid_path = CACHE / "egm96" / "ORVEL_da"
    if not grid_path.exists():
        grid_path = CACHE / "egm96-gtx" / "ORVEL_da"
        if not grid_path.exists():
            grid_file_from_gtx(PROJ_GTX, grid_path)
    nodes, lat_min, lat_max, lon_min, lon_max = grid_nodes(grid_path)
    rows, cols = nodes.shape

    rng = np.random.default_rng(SEED)
    lat_deg = rng.uniform(lat_min, lat_max, args.points)
    lon_deg = rng.uniform(lon_min, lon_max, args.points)
    lat, lon = lat_deg / RAD_TO_DEG, lon_deg / RAD_TO_DEG

    g = gridinterp.Grid(grid_path)
    # scipy wants increasing coordinates: rows from the south.
    spline = RectBivariateSpline(np.linspace(lat_min, lat_max, rows), np.linspace(lon_min, lon_max, cols),
                                 nodes[::-1], kx=3, ky=3, s=0)
    threads = [int(t) for t in args.threads.split(",")]

    load_before = os.getloadavg()[0]
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        lat.tofile(tmp / "lat.f64")
        lon.tofile(tmp / "lon.f64")
        batch = [str(Path(args.build) / "bench" / "bench_batch"), str(grid_path), str(tmp / "lat.f64"),
                 str(tmp / "lon.f64"), "1", str(tmp / "values.f64")]
        times = {k: [] for k in ["C++ batch", "scipy"] + [f"module, {t} thread(s)" for t in threads]}
        def cpp_batch():
            return float(subprocess.run(batch, check=True, capture_output=True, text=True).stdout.split()[0])

        def module(t):
            return lambda: seconds(lambda: g.evaluate(lat, lon, threads=t))

        commands = [("C++ batch", cpp_batch), ("scipy", lambda: seconds(lambda: spline.ev(lat_deg, lon_deg)))]
        commands += [(f"module, {t} thread(s)", module(t)) for t in threads]
        # A new order each round, so that no command always follows the same
        # one on this shared machine.
        order = random.Random(SEED)
        for _ in range(args.rounds):
            order.shuffle(commands)
            for name, run in commands:
                times[name].append(run())
        reference = np.fromfile(tmp / "values.f64")

    values = g.evaluate(lat, lon, threads=1)
    same = np.array_equal(np.where(np.isnan(values), NO_VALUE, values).view(np.uint64), reference.view(np.uint64))
    for t in threads[1:]:
        same &= np.array_equal(g.evaluate(lat, lon, threads=t).view(np.uint64), values.view(np.uint64))
    near = np.abs(spline.ev(lat_deg, lon_deg) - values)

    one = times[f"module, {threads[0]} thread(s)"]

    def ratio(a, b):  # median of the paired ratios a / b
        return statistics.median(x / y for x, y in zip(a, b))

    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [
        f"{args.points:,} random points over the EGM96 15' grid ({rows} x {cols} nodes), numpy float64 arrays;",
        f"{os.cpu_count()} cores ({platform.processor() or platform.machine()}), {stamp}; "
        f"{args.rounds} rounds, medians, ratios paired within a round; load average "
        f"{load_before:.1f} before, {os.getloadavg()[0]:.1f} after.",
        "",
        "| command | seconds | best | points/s | time / module in 1 thread |",
        "|---|---:|---:|---:|---:|",
    ]
    for name, ts in times.items():
        s = statistics.median(ts)
        lines.append(f"| {name} | {s:.3f} | {min(ts):.3f} | {args.points / s / 1e6:.1f} M | {ratio(ts, one):.2f} x |")
    lines.append("")
    for t in threads[1:]:
        sp = ratio(one, times[f"module, {t} thread(s)"])
        best = min(one) / min(times[f"module, {t} thread(s)"])
        lines.append(f"speed-up with {t} threads: {sp:.2f} ({sp / t:.2f} x the thread count; "
                     f"best against best {best:.2f})")
    lines.append(f"module / C++ batch, one thread: {ratio(one, times['C++ batch']):.2f}")
    lines.append(f"values bit for bit the C++ batch's, every thread count: {'yes' if same else 'NO'}; "
                 f"scipy differs by up to {np.nanmax(near):.4f} m (median {np.nanmedian(near):.2e} m)")
    text = "\n".join(lines)
    print(text)
    results = CACHE / "results"
    results.mkdir(parents=True, exist_ok=True)
    (results / f"python-{datetime.datetime.now():%Y%m%d-%H%M%S}.md").write_text(text + "\n")
    return 0 if same else 1


if __name__ == "__main__":
    raise SystemExit(main())
