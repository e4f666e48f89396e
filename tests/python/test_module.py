# The module against the program and the tool on the same points, and the
# module's own contract: shapes, dtypes, threads, errors, stubs.
import ast
import csv
import inspect
import io
import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import gridinterp
from conftest import (COLS, MISSING_NODES, ROWS, grid_bytes, gridtool, header_records, node_value,
                      point_text, radians, run_program, small_grid)


def random_points(n, seed):
    """Degrees over and just around the small grid: interior, border and
    outside points, points on nodes, on grid lines and on the limits."""
    rng = np.random.default_rng(seed)
    lat = rng.uniform(44.8, 48.2, n)
    lon = rng.uniform(4.8, 11.2, n)
    k = n // 10
    lat[:k] = 45 + 0.5 * rng.integers(0, ROWS, k)           # on a node row
    lon[:k] = 5 + 0.5 * rng.integers(0, COLS, k)            # on a node column
    lat[k:2 * k] = lat[k:2 * k] + rng.uniform(-1e-3, 1e-3, k)  # near snapping
    lat[2 * k:2 * k + 10] = 45.0                            # on the limits
    lon[2 * k + 10:2 * k + 20] = 11.0
    return lat, lon


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def test_values_rules_and_fields_are_the_programs_and_the_tools(tmp_path):
    lat_deg, lon_deg = random_points(100_000, 18)
    tool = gridtool()
    (tmp_path / "ORVEL_da").write_bytes(small_grid())
    (tmp_path / "points.txt").write_text("lat,lon\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(lat_deg, lon_deg)))
    subprocess.run([tool, "points-to-input", "points.txt", "-o", "INPUT.USR"], cwd=tmp_path, check=True)
    ev = subprocess.run([tool, "eval", "--no-progress", "ORVEL_da", "points.txt"], cwd=tmp_path, check=True,
                        capture_output=True, text=True).stdout
    status, err, output = run_program(tmp_path, None, None)
    assert status == 0, err

    g = gridinterp.Grid(tmp_path / "ORVEL_da")
    lat, lon = gridinterp.read_points(tmp_path / "INPUT.USR", g)
    assert lat.shape == (100_000,)
    values, rules = g.evaluate(lat, lon, rules=True)

    rows = list(csv.DictReader(io.StringIO(ev)))
    expected = np.array([float(r["value"]) if r["value"] else math.nan for r in rows])
    np.testing.assert_array_equal(bits(values), bits(expected))
    # The same points given in degrees: the point file holds their radians.
    np.testing.assert_array_equal(bits(g.evaluate_degrees(lat_deg, lon_deg, threads=3)), bits(expected))
    reasons = [r["reason"] for r in rows]
    names = [gridinterp.Rule(c).name.lower() for c in rules]
    assert all(a == b or a == "field-overflow" for a, b in zip(reasons, names))
    assert set(names) == {"node", "bicubic", "bilinear", "outside", "missing"}

    assert gridinterp.format_result(values, lines=True) == output
    fields = gridinterp.format_result(values)
    assert fields.dtype == np.dtype("S7") and fields.shape == values.shape
    assert b"".join(f + b"\r\n" for f in fields.tolist()) == output


def test_carried_coordinates_and_the_whole_run_as_the_program(tmp_path, grid_file):
    # Empty latitudes, slashes and repeats carry coordinates from point to
    # point; a bad line ends the run after the points before it.
    lat = radians([46.25, 47.5, 45.2, 46.7])
    lon = radians([7.75, 10.0, 5.3, 8.7])
    text = (point_text(lat, lon) + b",0.12\r\n/\r\n2*0.81\r\n0.8,,\r\n"
            + f",{radians(9.7)!r}\r\n".encode() + b"0.8x 0.1\r\n")
    status, err, output = run_program(tmp_path, grid_file.read_bytes(), text)
    assert status == 4 and output.count(b"\r\n") == 9

    g = gridinterp.Grid(grid_file)
    with pytest.raises(gridinterp.Error) as e:
        gridinterp.read_points(text, g)
    assert e.value.text == err
    la, lo = gridinterp.read_points(text[:text.index(b"0.8x")], g)
    assert gridinterp.format_result(g.evaluate(la, lo), lines=True) == output
    # Without the grid the latitude is kept as read, not as the program
    # carries it: the fifth point (an empty latitude) shows the difference.
    plain_lat, plain_lon = gridinterp.read_points(text[:text.index(b"0.8x")])
    np.testing.assert_array_equal(plain_lon, lo)
    assert plain_lat[4] == lat[3] and la[4] != lat[3]

    other = tmp_path / "other"
    other.mkdir()
    (other / "ORVEL_da").write_bytes(grid_file.read_bytes())
    (other / "INPUT.USR").write_bytes(text)
    assert gridinterp.run(other) == (status, err)
    assert (other / "OUTPUT.USR").read_bytes() == output


def test_thread_counts_give_identical_arrays(grid_file):
    lat_deg, lon_deg = random_points(300_000, 7)
    g = gridinterp.Grid(grid_file)
    mem = gridinterp.Grid.from_bytes(grid_file.read_bytes())
    one, one_rules = g.evaluate(radians(lat_deg), radians(lon_deg), rules=True, threads=1)
    for grid in (g, mem):
        for threads in (1, 2, 7, None):
            v, r = grid.evaluate(radians(lat_deg), radians(lon_deg), rules=True, threads=threads)
            np.testing.assert_array_equal(bits(v), bits(one), err_msg=f"threads={threads}")
            np.testing.assert_array_equal(r, one_rules)


def test_a_grid_file_replaced_after_opening_is_refused_not_mixed(tmp_path, grid_file):
    g = gridinterp.Grid(grid_file)
    lat, lon = radians(np.full(100_000, 46.25)), radians(np.full(100_000, 7.75))
    assert not np.isnan(g.evaluate(lat, lon, threads=1)).any()
    # Replaced, as a new file under the name: the open reader keeps the old.
    (tmp_path / "new").write_bytes(small_grid()[:-4 * COLS])
    os.replace(tmp_path / "new", grid_file)
    with pytest.raises(RuntimeError, match="changed"):
        g.evaluate(lat, lon, threads=3)


def test_other_python_threads_run_during_an_evaluation(grid_file):
    # One thread evaluates a large array; another asks for a node of the same
    # grid meanwhile and must wait, but not with the GIL held: a third
    # thread keeps running all along.
    import threading
    import time
    g = gridinterp.Grid(grid_file)
    lat, lon = radians(np.full(6_000_000, 46.25)), radians(np.full(6_000_000, 7.75))
    started, done = threading.Event(), threading.Event()
    ticks, asked, ended, nodes = [], [], [], []

    def evaluate():
        started.set()
        g.evaluate(lat, lon, threads=1)
        ended.append(time.perf_counter())
        done.set()

    def count():
        started.wait()
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    def node():
        started.wait()
        time.sleep(0.05)  # the evaluation is under way
        asked.append(time.perf_counter())
        nodes.append(g.node(3, 8))

    workers = [threading.Thread(target=f) for f in (evaluate, count, node)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert nodes == [g.node(3, 8)]
    assert ended[0] - asked[0] > 0.1, "the evaluation ended too soon to tell"
    assert any(asked[0] + 0.02 < t < ended[0] - 0.02 for t in ticks)


def test_input_forms_give_the_same_values(grid_file):
    g = gridinterp.Grid(grid_file)
    lat_deg, lon_deg = random_points(2000, 3)
    lat, lon = radians(lat_deg), radians(lon_deg)
    plain = g.evaluate(lat, lon)

    square_lat, square_lon = lat.reshape(40, 50), lon.reshape(40, 50)
    cases = {
        "strided": (lat[::2], lon[::2], plain[::2]),
        "reversed": (lat[::-1], lon[::-1], plain[::-1]),
        "fortran order": (np.asfortranarray(square_lat), np.asfortranarray(square_lon), plain.reshape(40, 50)),
        "transposed": (square_lat.T, square_lon.T, plain.reshape(40, 50).T),
        "list": (lat[:5].tolist(), lon[:5].tolist(), plain[:5]),
    }
    for what, (a, b, want) in cases.items():
        got = g.evaluate(a, b)
        assert got.shape == np.shape(want), what
        np.testing.assert_array_equal(bits(got), bits(want), err_msg=what)

    # float32 and integer input widen exactly to the same doubles.
    for dtype in (np.float32, np.int32):
        a, b = lat.astype(dtype), lon.astype(dtype)
        np.testing.assert_array_equal(bits(g.evaluate(a, b)), bits(g.evaluate(a.astype(np.float64), b.astype(np.float64))))

    scalar = g.evaluate(lat[0], lon[0])
    assert np.ndim(scalar) == 0 and bits(scalar) == bits(plain[0])
    value, rule = g.evaluate(float(lat[0]), float(lon[0]), rules=True)
    assert bits(value) == bits(plain[0]) and gridinterp.Rule(rule) in gridinterp.Rule
    assert g.evaluate(np.empty(0), np.empty(0)).shape == (0,)


def test_misuse_raises_the_usual_python_exceptions(grid_file):
    g = gridinterp.Grid(grid_file)
    a = np.zeros(3)
    cases = [
        (ValueError, lambda: g.evaluate(a, np.zeros(4))),
        (ValueError, lambda: g.evaluate(a, np.zeros((3, 1)))),
        (TypeError, lambda: g.evaluate(np.array(["0.8"] * 3), a)),
        (TypeError, lambda: g.evaluate(a, a.astype(complex))),
        (TypeError, lambda: g.evaluate(a, np.array([None, 1.0, 2.0]))),
        (TypeError, lambda: g.evaluate(a, a.astype(bool))),
        (ValueError, lambda: g.evaluate(a, a, threads=0)),
        (TypeError, lambda: g.evaluate(a, a, threads="2")),
        (IndexError, lambda: g.node(0, 1)),
        (IndexError, lambda: g.node(1, COLS + 1)),
        (TypeError, lambda: gridinterp.format_result(["1.0"])),
        (TypeError, lambda: gridinterp.read_points(12)),
        (TypeError, lambda: gridinterp.Grid.from_bytes("not bytes")),
    ]
    for expected, call in cases:
        with pytest.raises(expected):
            call()


BAD_POINT_FILES = [
    # text, number, severity, location
    (b"0.8 0.13\r\n0.8x 0.13\r\n", 173, 4, 103),
    (b"\xef\xbb\xbf0.8 0.13\r\n", 173, 4, 103),
    (b"0.8 1e400\r\n", 176, 8, 103),
    (b"'a' 0.1\r\n", 182, 4, 103),
    (b"(1,2)\r\n", 184, 8, 103),
    (b"0*0.8 0.1\r\n", 185, 8, 103),
    (b"*0.8 0.1\r\n", 185, 8, 103),
    (b"2*0.8x 0.1\r\n", 173, 4, 103),
]


@pytest.mark.parametrize("text,number,severity,location", BAD_POINT_FILES)
def test_bad_point_files_raise_the_programs_diagnostic(tmp_path, grid_file, text, number, severity, location):
    status, err, _ = run_program(tmp_path, grid_file.read_bytes(), text)
    for source in (text, tmp_path / "INPUT.USR"):
        with pytest.raises(gridinterp.Error) as e:
            gridinterp.read_points(source)
        assert (e.value.number, e.value.severity, e.value.unit, e.value.location) == (number, severity, 12, location)
        assert e.value.severity == status and e.value.text == err
        assert e.value.message == err.splitlines()[0] == str(e.value)


def test_grid_failures_raise_the_programs_diagnostic(tmp_path):
    header_only = small_grid()[:72]
    inside = radians([46.25]), radians([7.75])
    cases = [
        ("missing", lambda: gridinterp.Grid(tmp_path / "nothing"), 105, 11, 68),
        ("directory", lambda: gridinterp.Grid(tmp_path), 72, 11, 78),
        ("short header", lambda: gridinterp.Grid.from_bytes(header_only[:16]), 80, 11, 80),
        ("nodes past the end", lambda: gridinterp.Grid.from_bytes(header_only).evaluate(*inside), 80, 11, 200),
        ("nodes past the end, threads",
         lambda: gridinterp.Grid.from_bytes(header_only).evaluate(np.repeat(inside[0], 100_000),
                                                                 np.repeat(inside[1], 100_000), threads=3),
         80, 11, 200),
        ("missing point file", lambda: gridinterp.read_points(tmp_path / "nothing"), 105, 12, 70),
        ("point file a directory", lambda: gridinterp.read_points(tmp_path), 72, 12, 103),
    ]
    for what, call, number, unit, location in cases:
        with pytest.raises(gridinterp.Error) as e:
            call()
        assert (e.value.number, e.value.unit, e.value.location) == (number, unit, location), what
        named = {"missing": tmp_path / "nothing", "directory": tmp_path, "missing point file": tmp_path / "nothing",
                 "point file a directory": tmp_path}
        assert e.value.path == (str(named[what]) if what in named else None), what
        assert e.value.severity == 8 and e.value.severity_letter == "e", what
        assert e.value.text.startswith(e.value.message + "\n"), what


def test_first_failure_in_array_order_whatever_the_threads():
    # Rows 6 and 7 cut off: a border cell there fails at location 145, an
    # interior window reaching row 7 at 200. The border point comes first.
    cut = gridinterp.Grid.from_bytes(small_grid()[:72 + 4 * COLS * 5])
    lat = np.concatenate([np.full(100_000, 47.75), [45.2], np.full(200_000, 46.25)])
    lon = np.concatenate([np.full(100_000, 8.3), [5.3], np.full(200_000, 7.75)])
    assert not np.isnan(cut.evaluate_degrees(lat[:100_000], lon[:100_000])).any()
    for threads in (1, 2, 7):
        with pytest.raises(gridinterp.Error) as e:
            cut.evaluate_degrees(lat, lon, threads=threads)
        assert (e.value.number, e.value.location) == (80, 145), threads


def test_header_and_nodes(grid_file):
    for g in (gridinterp.Grid(grid_file), gridinterp.Grid.from_bytes(bytearray(grid_file.read_bytes()))):
        h = g.header
        assert (h.lat_min, h.lat_max, h.lon_min, h.lon_max, h.dlat, h.dlon, h.rows, h.columns) == \
            (45.0, 48.0, 5.0, 11.0, 0.5, 0.5, ROWS, COLS)
        for row, col in [(1, 1), (1, 3), (4, 10), (7, 13), (3, 8)]:
            v = g.node(row, col)
            if (row, col) in MISSING_NODES:
                assert math.isnan(v)
            else:
                assert v == node_value(row, col) * 1e-4
        # A node's own place gives its value by the node rule.
        value, rule = g.evaluate(radians(48.0 - 0.5 * 2), radians(5.0 + 0.5 * 7), rules=True)
        assert rule == gridinterp.Rule.NODE and value == g.node(3, 8)


def test_format_result_fields():
    cases = [
        (47.0625, b" 47.062"), (47.0635, b" 47.063"), (-0.0004, b"  0.000"), (-99.9996, b"*******"),
        (-99.999, b"-99.999"), (999.9994, b"999.999"), (1000.0, b"*******"), (gridinterp.NO_VALUE, b"*******"),
        (math.nan, b"*******"), (math.inf, b"Inf    "), (-math.inf, b"-Inf   "), (0.0, b"  0.000"),
    ]
    values = np.array([v for v, _ in cases])
    assert gridinterp.format_result(values).tolist() == [f for _, f in cases]
    assert gridinterp.format_result(values.reshape(3, 4)).shape == (3, 4)
    assert gridinterp.format_result(values.astype(np.float32)[:1], lines=True) == b" 47.062\r\n"
    assert gridinterp.format_result(np.empty(0), lines=True) == b""


def test_stubs_and_docstrings_cover_the_module():
    stub = Path(gridinterp.__file__).with_name("gridinterp.pyi")
    tree = ast.parse(stub.read_text())
    stubbed = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {t.id for n in tree.body if isinstance(n, ast.AnnAssign) for t in [n.target]}
    public = {n for n in dir(gridinterp) if not n.startswith("_")} | {"__version__"}
    assert public == stubbed
    for name in public - {"__version__", "NO_VALUE"}:
        assert getattr(gridinterp, name).__doc__, name

    # Every function's parameters, as help() and editors see them, are the stub's.
    def params(f):
        a = f.args
        return [x.arg for x in a.posonlyargs + a.args + a.kwonlyargs if x.arg != "self"]

    functions = {n.name: (gridinterp, n) for n in tree.body if isinstance(n, ast.FunctionDef)}
    grid_class = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Grid")
    functions |= {n.name: (gridinterp.Grid, n) for n in grid_class.body
                  if isinstance(n, ast.FunctionDef) and n.name != "__init__"
                  and not any(isinstance(d, ast.Name) and d.id == "property" for d in n.decorator_list)}
    assert set(functions) >= {"from_bytes", "node", "evaluate", "evaluate_degrees", "format_result",
                              "read_points", "run"}
    for name, (owner, node) in functions.items():
        assert list(inspect.signature(getattr(owner, name)).parameters) == params(node), name
