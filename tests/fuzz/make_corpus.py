#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into corpus/<target>/ from the
test suite's cases and the bundled example. Run from anywhere; rewrites the
seeds it names and leaves other files alone."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, '..', '..', 'examples')
DEG_TO_RAD = 0.017453292520882225


def write(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def grid(header, nodes):
    return struct.pack('<%di' % (len(header) + len(nodes)), *header, *nodes)


example_grid = open(os.path.join(EXAMPLES, 'ORVEL_da'), 'rb').read()
example_points = open(os.path.join(EXAMPLES, 'INPUT.USR'), 'rb').read()
# 45-48 N, 5-11 E at 30': 7 x 13 nodes.
HEADER = [45, 0, 0, 48, 0, 0, 5, 0, 0, 11, 0, 0, 0, 30, 0, 0, 30, 0]

# Point reader: the syntax samples of the reader's tests.
point_files = [
    example_points,
    b'0.1 0.2 0.3\r\n0.4 0.5\r\n', b'0.1\n0.2\n', b'0.1,0.2\n0.1 , 0.2\n0.1, 0.2,\n0.1\t0.2\n',
    b',0.2\n0.1,,0.2\n', b'0.1/\n/\n', b'2*0.5\n2*\n1* 0.2\n', b'3*1.5e-1,\n0*1\n', b'0,5 0,3\n',
    b'0.5-0.3\n', b'.5 +.5\n5E-1 5d-1\n5q-1 0.05e+1\n5-1 00-5\n-+5 -\n+ .\nE5 1e\n1e+ inf\n-INF NaN\n',
    b'0.123456789012345678999 1.5x\n', b'abc 1..5\n', b'infinity 0\n', b'1e400 0\n', b'1e-400 0\n',
    b'4.9e-324 2.5e-324\n', b'\xef\xbb\xbf0.1 0.2\n', b'0.1 0.2\r0.3 0.4\r', b'0.1 0.2\n\x1a',
    b'"0.1" 0.2\n', b'(0.1, 0.2)\n', b'*0.5\n', b'2*3*4\n', b'\n\n \t\n0.1', b'',
]
for n, data in enumerate(point_files):
    write('point_reader', 'seed%02d' % n, data)

# Result field: the worked examples, eight bytes each.
values = [47.12345, 47.1235, 10.0785, 47.0625, 47.1875, 0.5, 5.0, 36.0, 9.9995, 99.9996, 123.4567,
          999.9994, 999.9995, 1000.0, 999999.0, -0.5, -1.5, -12.3456, -99.9994, -99.9996, 0.0015,
          -0.0004, -0.0005, 0.0, -0.0, 1e-10, -1e-10, float('inf'), float('-inf'), 5e-324]
write('result_field', 'examples', b''.join(struct.pack('<d', v) for v in values))
write('result_field', 'nan', struct.pack('<Q', 0x7FFFFFFFFFFFFFFF) + struct.pack('<Q', 0xFFFFFFFFFFFFFFFF))
for n, v in enumerate(values):
    write('result_field', 'value%02d' % n, struct.pack('<d', v))


# Grid and evaluation: one byte point count, 17-byte points, the grid.
def raw_point(lat_deg, lon_deg):
    return b'\x00' + struct.pack('<dd', lat_deg * DEG_TO_RAD, lon_deg * DEG_TO_RAD)


def node_point(r, c, nudge=0):
    # Mode 2: node indices, shifted by one for the rows and columns beyond.
    return b'\x02' + struct.pack('<IIb', r + 1, c + 1, nudge) + b'\x00' * 7


interior = [raw_point(46.25, 7.75), raw_point(47.5, 10.0), raw_point(45.2, 5.3), raw_point(46.7, 8.7)]
write('grid_eval', 'example', bytes([len(interior)]) + b''.join(interior) + example_grid)
write('grid_eval', 'nodes', bytes([3]) + node_point(3, 4) + node_point(4, 5, 3) + node_point(7, 13, -2)
      + example_grid)
nodes = [(r * 13 + c) * 4321 - 60000 for r in range(1, 8) for c in range(1, 14)]
nodes[5] = 99999999
write('grid_eval', 'missing_node', bytes([2]) + raw_point(46.25, 7.25) + raw_point(47.8, 5.1)
      + grid(HEADER, nodes))
# Cut after row 5: the interior cell at 46.25 N 7.25 E needs row 6.
write('grid_eval', 'short', bytes([1]) + raw_point(46.25, 7.25) + grid(HEADER, nodes[:5 * 13]))
write('grid_eval', 'header_only', bytes([1]) + raw_point(46.25, 7.25) + grid(HEADER, []))
write('grid_eval', 'short_header', b'\x00' + grid(HEADER, [])[:30])
neg = [-1, 30, 0, 0, -30, 0, -10, 0, 0, -8, 0, 0, 0, 15, 0, 0, 20, 0]
write('grid_eval', 'negative_angles', bytes([2]) + node_point(2, 3) + b'\x01' + b'\x80' * 16
      + grid(neg, list(range(-500, 500, 7))))


# Whole runs: flags, 16-bit grid length, the grid, the points.
def run(flags, grid_bytes, points):
    return bytes([flags]) + struct.pack('<H', len(grid_bytes)) + grid_bytes + points


write('whole_run', 'example', run(0, example_grid, example_points))
write('whole_run', 'example_old_result', run(2, example_grid, example_points))
write('whole_run', 'unmapped_grid', run(1, example_grid, example_points + b'/\n,0.13\n'))
write('whole_run', 'bad_point', run(2, example_grid, example_points + b'1.5x 0.1\n0.8 0.1\n'))
write('whole_run', 'short_grid', run(2, grid(HEADER, nodes[:5 * 13]),
                                     b'0.8072 0.1266\n0.8 0.1\n'))
write('whole_run', 'refused_write', run(2 | (4 << 2), example_grid, example_points))
write('whole_run', 'refused_read', run(1 | (2 << 2) | (1 << 5), example_grid, example_points))
write('whole_run', 'empty_points', run(2, example_grid, b''))
