"""Judges the unions of outlines that a test wrote, against shapely.

Each case is four lines: the first outline, the second, 1 or 0 for whether the union was made, and the united outline
(the first outline unchanged when none was made). An outline is its x and y values, in order."""

import sys

from shapely.geometry import Polygon


def points(line):
    values = [float(v) for v in line.split()]
    return list(zip(values[0::2], values[1::2]))


def signed_area(ring):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:] + ring[:1])) / 2


def judge(first, second, made, united):
    a, b = Polygon(first), Polygon(second)
    union = a.union(b)
    expected = a.exterior.intersects(b.exterior) and union.geom_type == "Polygon" and not union.interiors
    if expected != made:
        return "shapely says %s" % expected
    if not made:
        return None if united == first else "the outline changed"
    result = Polygon(united)
    if not result.is_valid or not result.exterior.is_simple or len(set(united)) != len(united):
        return "not a valid ring"
    if abs(result.area - union.area) > 1e-9 * union.area or result.symmetric_difference(union).area > 1e-9 * union.area:
        return "area %g against %g" % (result.area, union.area)
    if (signed_area(united) > 0) != (signed_area(first) > 0):
        return "the sense of turning changed"
    kept = [p for p in first if p in united]
    if kept and united[0] != kept[0]:
        return "starts at %s, not at %s" % (united[0], kept[0])
    return None


def main():
    lines = open(sys.argv[1]).read().splitlines()
    faults = 0
    cases = len(lines) // 4
    for i in range(cases):
        first, second, made, united = lines[4 * i: 4 * i + 4]
        fault = judge(points(first), points(second), made == "1", points(united))
        if fault:
            faults += 1
            if faults <= 20:
                print("case %d: %s\n  %s\n  %s\n  -> %s" % (i, fault, first, second, united))
    print("%d cases, %d faults" % (cases, faults))
    return 1 if faults or cases == 0 else 0


sys.exit(main())
