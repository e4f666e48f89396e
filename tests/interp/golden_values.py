#!/usr/bin/env python3
"""Makes the expected bits of evaluate_test.cpp's GoldenValues cases.

An independent transcription of location, spline fit, spline evaluation and
the two rules, one IEEE double operation at a time in the program's order
(Python floats are doubles, and nothing here fuses or reassociates).
Run it to print the table; `--variants` also shows that each case tells the
exact rules apart from tempting rewrites that differ only by rounding.
"""
import math
import random
import sys

RAD_TO_DEG = 57.29577951
DEG_TO_RAD = 0.017453292520882225
ONE_SIXTH = 0.16666666666666666
A = 6378137.0
E2 = 0.0066943800229
A_1_MINUS_E2 = 6335439.327083881
MISSING_LIMIT = 90000.0


def spline(x, y, yp1, ypn, by_p=False):
    n = len(x)
    y2 = [0.0] * n
    u = [0.0] * n
    if yp1 > 0.99e30:
        y2[0] = u[0] = 0.0
    else:
        y2[0] = -0.5
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1)
    for i in range(1, n - 1):
        sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1])
        p = sig * y2[i - 1] + 2.0
        r = 1.0 / p
        d = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])
        if by_p:
            y2[i] = (sig - 1.0) / p
            u[i] = ((6.0 * d) / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p
        else:
            y2[i] = (sig - 1.0) * r
            u[i] = ((6.0 * d) / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) * r
    if ypn > 0.99e30:
        qn = un = 0.0
    else:
        qn = 0.5
        un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]))
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0)
    for k in range(n - 2, -1, -1):
        y2[k] = y2[k] * y2[k + 1] + u[k]
    return y2


def splint(xa, ya, y2a, x, b_from_a=False, divide6=False):
    klo, khi = 1, len(xa)
    while khi - klo > 1:
        k = (khi + klo) // 2
        if xa[k - 1] > x:
            khi = k
        else:
            klo = k
    lo, hi = klo - 1, khi - 1
    h = xa[hi] - xa[lo]
    a = (xa[hi] - x) / h
    b = 1.0 - a if b_from_a else (x - xa[lo]) / h
    curve = ((a * a) * a - a) * y2a[lo] + ((b * b) * b - b) * y2a[hi]
    tail = (curve * (h * h)) / 6.0 if divide6 else (curve * (h * h)) * ONE_SIXTH
    return a * ya[lo] + b * ya[hi] + tail


def decode_angle(d, m, s):
    sec = (s * 0.000001) * (1.0 / 3600.0)
    if d >= 0:
        return (d + m * (1.0 / 60.0)) + sec
    return (d - m * (1.0 / 60.0)) - sec


def geometry(h):
    lat_min, lat_max, lon_min, lon_max, dlat, dlon = h
    return dict(n_rows=int(((lat_max - lat_min) + 0.1 * dlat) / dlat + 1.0),
                n_cols=int(((lon_max - lon_min) + 0.1 * dlon) / dlon + 1.0),
                tol_lat=dlat * 0.002, tol_lon=0.002 * dlon,
                dlat_rad=dlat * DEG_TO_RAD, dlon_rad=DEG_TO_RAD * dlon)


def locate(h, g, lat_rad, lon_rad):
    lat_min, lat_max, lon_min, lon_max, dlat, dlon = h
    lat = lat_rad * RAD_TO_DEG
    lon = lon_rad * RAD_TO_DEG
    assert lat_min < lat < lat_max and lon_min < lon < lon_max
    i = int((lat_max - lat) / dlat) + 1
    j = int((lon - lon_min) / dlon) + 1
    lat_south = lat_max - float(i) * dlat
    lon_west = lon_min + float(j - 1) * dlon
    return dict(lat=lat, lon=lon, phi=lat * DEG_TO_RAD, i=i, j=j, lat_south=lat_south,
                lon_west=lon_west, off_lat=lat - lat_south, off_lon=lon - lon_west,
                interior=(i > 1 and i < g['n_rows'] - 2 and j > 1 and j < g['n_cols'] - 2))


def bilinear(g, c, w, p_without_sqrt=False):
    nw, ne, sw, se = w[1][1], w[1][2], w[2][1], w[2][2]
    s = math.sin(c['phi'])
    co = math.cos(c['phi'])
    w2 = 1.0 - (s * s) * E2
    m = A_1_MINUS_E2 / math.sqrt((w2 * w2) * w2)
    p = (A * co) / (w2 if p_without_sqrt else math.sqrt(w2))
    gy = m * g['dlat_rad']
    gx = p * g['dlon_rad']
    dy = m * (c['off_lat'] * DEG_TO_RAD)
    dx = p * (c['off_lon'] * DEG_TO_RAD)
    y = dy / gy
    x = dx / gx
    return (1.0 - x) * (1.0 - y) * sw + x * (1.0 - y) * se + (1.0 - x) * y * nw + x * y * ne


def bicubic(h, c, w, **variant):
    by_p = variant.get('by_p', False)
    ev = dict(b_from_a=variant.get('b_from_a', False), divide6=variant.get('divide6', False))
    dlat, dlon = h[4], h[5]
    y = [c['lat_south'] + float(3 - k) * dlat for k in range(1, 6)]
    d2 = [spline(y, [w[r][col] for r in range(5)], 1e30, 1e30, by_p) for col in range(5)]
    hs = []
    for col in range(5):
        hs.append(splint(y[::-1], [w[r][col] for r in range(5)][::-1], d2[col][::-1], c['lat'], **ev))
    x = [c['lon_west'] + float(k - 2) * dlon for k in range(1, 6)]
    return splint(x, hs, spline(x, hs, 1e30, 1e30, by_p), c['lon'], **ev)


def decode_node(v):
    return 999999.0 if v >= 99999999 else float(v) * 0.0001


# 45N 48N 5E 11E, 20 minutes by 30 minutes.
HEADER = (decode_angle(45, 0, 0), decode_angle(48, 0, 0), decode_angle(5, 0, 0),
          decode_angle(11, 0, 0), decode_angle(0, 20, 0), decode_angle(0, 30, 0))


def window(seed):
    rnd = random.Random(seed)
    return [[decode_node(rnd.randrange(-5000000, 5000000)) for _ in range(5)] for _ in range(5)]


def case(seed):
    rnd = random.Random(1000 + seed)
    g = geometry(HEADER)
    lat = rnd.uniform(45.7, 47.0) / RAD_TO_DEG
    lon = rnd.uniform(5.6, 9.4) / RAD_TO_DEG
    c = locate(HEADER, g, lat, lon)
    w = window(seed)
    return lat, lon, c, w, g


# Cases whose bits separate the exact rules from every variant below.
SEEDS = (22, 38, 183)


def main():
    show_variants = '--variants' in sys.argv
    for seed in SEEDS:
        lat, lon, c, w, g = case(seed)
        assert c['interior']
        cubic = bicubic(HEADER, c, w)
        # The corners' value, as a missing entry off the corners gives it.
        linear = bilinear(g, c, w)
        stored = ', '.join(str(int(round(v * 10000))) for row in w for v in row)
        print(f'{{{lat.hex()}, {lon.hex()}, {c["i"]}, {c["j"]},\n {{{stored}}},\n'
              f' {cubic.hex()}, {linear.hex()}}},')
        if show_variants:
            for name, v, ref in [('divide by p', bicubic(HEADER, c, w, by_p=True), cubic),
                                 ('b = 1 - a', bicubic(HEADER, c, w, b_from_a=True), cubic),
                                 ('divide by 6', bicubic(HEADER, c, w, divide6=True), cubic),
                                 ('P without sqrt', bilinear(g, c, w, p_without_sqrt=True), linear)]:
                print(f'    {name}: {"differs" if v != ref else "same"}')


if __name__ == '__main__':
    main()
