#!/usr/bin/env python3
"""Writes the Gauss-Kronrod tables: src/spherical/kronrod_table.hpp, the (2m+1)-point
Kronrod extensions of the m-point Gauss-Legendre rules on [-1, 1], m = 1..7, and
src/cube/kronrod_table.hpp, the 15-point rule (m = 7) of the one-dimensional adaptive
integrator.

Everything is exact rational arithmetic or 60-digit decimal arithmetic from the standard
library: the Legendre polynomial P_m, the Stieltjes polynomial E_{m+1} (monic, orthogonal to
P_m x^k for k < m + 1), their roots by bisection, the Kronrod weights from the moment
equations and the Gauss weights from 2 / ((1 - x^2) P_m'(x)^2). Each double is the correctly
rounded value of the 60-digit result.

Run from the repository root:  python3 tools/generate/kronrod_tables.py [output-root]
"""
from decimal import Decimal, getcontext
from fractions import Fraction
import os
import sys

getcontext().prec = 60
ORDERS = range(1, 8)
WIDTH = 8  # entries per row: the centre and up to 7 positive nodes


def legendre(m):
    """Monomial coefficients (lowest degree first) of P_m."""
    p0, p1 = [Fraction(1)], [Fraction(0), Fraction(1)]
    if m == 0:
        return p0
    for k in range(1, m):
        # (k + 1) P_{k+1} = (2k + 1) x P_k - k P_{k-1}
        nxt = [Fraction(0)] * (k + 2)
        for i, c in enumerate(p1):
            nxt[i + 1] += Fraction(2 * k + 1, k + 1) * c
        for i, c in enumerate(p0):
            nxt[i] -= Fraction(k, k + 1) * c
        p0, p1 = p1, nxt
    return p1


def moment(p):
    """Integral of x^p over [-1, 1]."""
    return Fraction(0) if p % 2 else Fraction(2, p + 1)


def poly_moment(poly, p):
    return sum(c * moment(i + p) for i, c in enumerate(poly))


def solve(a, b):
    """Gaussian elimination with partial pivoting (exact for Fractions)."""
    n = len(b)
    a = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[piv] = a[piv], a[col]
        for r in range(n):
            if r != col and a[r][col] != 0:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


def stieltjes(m):
    """Monic E_{m+1} with the parity of m + 1 and integral P_m E x^k = 0 for k = 0..m."""
    pm = legendre(m)
    deg = m + 1
    free = list(range(deg - 2, -1, -2))    # coefficients of the same parity as deg
    conds = [k for k in range(0, m + 1) if (k + deg + m) % 2 == 0]  # the others vanish
    assert len(free) == len(conds)
    a = [[poly_moment(pm, j + k) for j in free] for k in conds]
    b = [-poly_moment(pm, deg + k) for k in conds]
    c = solve(a, b)
    e = [Fraction(0)] * (deg + 1)
    e[deg] = Fraction(1)
    for j, cj in zip(free, c):
        e[j] = cj
    return e


def evaluate(poly, x):
    s = 0
    for c in reversed(poly):
        s = s * x + c
    return s


def derivative(poly):
    return [i * c for i, c in enumerate(poly)][1:]


def positive_roots(poly):
    """Roots in (0, 1) in decreasing order: sign changes on a fine grid, then bisection."""
    grid = 20000
    xs = [Fraction(i, grid) for i in range(1, grid)]
    roots = []
    for lo, hi in zip(xs, xs[1:]):
        flo, fhi = evaluate(poly, lo), evaluate(poly, hi)
        if flo == 0:
            roots.append(Decimal(lo.numerator) / Decimal(lo.denominator))
            continue
        if flo * fhi < 0:
            a = Decimal(lo.numerator) / Decimal(lo.denominator)
            b = Decimal(hi.numerator) / Decimal(hi.denominator)
            dpoly = [Decimal(c.numerator) / Decimal(c.denominator) for c in poly]
            fa = evaluate(dpoly, a)
            for _ in range(200):
                mid = (a + b) / 2
                fm = evaluate(dpoly, mid)
                if (fm < 0) == (fa < 0):
                    a, fa = mid, fm
                else:
                    b = mid
            roots.append((a + b) / 2)
    return sorted(roots, reverse=True)


def to_decimal(q):
    return Decimal(q.numerator) / Decimal(q.denominator)


def kronrod(m):
    pm = legendre(m)
    em = stieltjes(m)
    gauss = positive_roots(pm)
    extra = positive_roots(em)
    assert len(gauss) == m // 2 and len(extra) == (m + 1) // 2, m
    nodes = sorted(gauss + extra, reverse=True)  # positive nodes, alternating K, G, K, ...
    assert len(nodes) == m
    # Kronrod weights: the symmetric rule is exact for x^(2k), k = 0..m.
    unknowns = [Decimal(0)] + nodes
    a = [[(x ** (2 * k) if x != 0 else Decimal(1 if k == 0 else 0)) * (1 if i == 0 else 2)
          for i, x in enumerate(unknowns)] for k in range(m + 1)]
    b = [Decimal(2) / Decimal(2 * k + 1) for k in range(m + 1)]
    wk = solve(a, b)
    dp = [to_decimal(c) for c in derivative(pm)]
    wg = [Decimal(0)] * (m + 1)
    if m % 2:
        wg[0] = Decimal(2) / evaluate(dp, Decimal(0)) ** 2
    for i, x in enumerate(nodes, start=1):
        if i % 2 == 0:
            wg[i] = Decimal(2) / ((1 - x * x) * evaluate(dp, x) ** 2)
    return nodes, wk, wg


def cxx(d):
    return repr(float(str(d)))


def wrapped(cells, indent, first, last, more="  "):
    """The cells as lines of at most 100 characters: first before them, last after, each
    continuation line indented by indent + more."""
    lines, line = [], indent + first
    for i, cell in enumerate(cells):
        piece = cell + (", " if i + 1 < len(cells) else last)
        if len(line) + len(piece.rstrip()) > 100:
            lines.append(line.rstrip())
            line = indent + more
        line += piece
    lines.append(line.rstrip())
    return lines


def row(values):
    cells = [cxx(v) for v in values] + ["0.0"] * (WIDTH - len(values))
    return wrapped(cells, "    ", "{{", "}},")


GENERATED = [
    "// Generated by tools/generate/kronrod_tables.py (exact rational and 60-digit arithmetic);",
    "// do not edit by hand.",
]


def spherical_table(rules):
    out = [
        "// Radial Gauss-Kronrod rules on [-1, 1]: row m - 1 holds the (2m+1)-point Kronrod",
        "// extension of the m-point Gauss-Legendre rule. Entry 0 is the centre, entries 1..m the",
        "// positive nodes in decreasing order (Gauss nodes at even entries and, for odd m, the",
        "// centre).",
    ] + GENERATED + [
        "#pragma once",
        "",
        "#include <array>",
        "",
        "namespace velquad::spherical {",
        "",
        "constexpr int kMaxRadialOrder = 7;",
        "using RadialTable = std::array<std::array<double, %d>, kMaxRadialOrder>;" % WIDTH,
        "",
    ]
    columns = (("kRadialNodes", lambda r: [Decimal(0)] + r[0]), ("kKronrodWeights", lambda r: r[1]),
               ("kGaussWeights", lambda r: r[2]))
    for name, part in columns:
        out.append("constexpr RadialTable %s{{" % name)
        for r in rules:
            out.extend(row(part(r)))
        out.append("}};")
        out.append("")
    out.append("}  // namespace velquad::spherical")
    return out


def cube_table(rule):
    nodes, wk, wg = rule

    def array(name, values):
        cells = [cxx(v) for v in values]
        return wrapped(cells, "", "constexpr std::array<double, %d> %s = {" % (len(cells), name),
                       "};", more="    ")

    out = [
        "// The 15-point Gauss-Kronrod rule on [-1, 1]: the 7-point Gauss-Legendre rule and its",
        "// Kronrod extension, exact for polynomials of degree 13 and 22 (the radial rules'",
        "// m = 7). Outermost node first; the centre node 0 has its own weights, and the Gauss",
        "// weights are 0 at the Kronrod-only nodes.",
    ] + GENERATED + [
        "#pragma once",
        "",
        "#include <array>",
        "",
        "namespace velquad::cube {",
        "",
    ]
    out += array("kKronrodNodes", nodes)
    out += array("kKronrodWeights", wk[1:])
    out += array("kGaussWeights", wg[1:])
    out.append("constexpr double kKronrodCentre = %s;" % cxx(wk[0]))
    out.append("constexpr double kGaussCentre = %s;" % cxx(wg[0]))
    out.append("")
    out.append("}  // namespace velquad::cube")
    return out


def main():
    rules = [kronrod(m) for m in ORDERS]
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    for path, lines in ((("src", "spherical", "kronrod_table.hpp"), spherical_table(rules)),
                        (("src", "cube", "kronrod_table.hpp"), cube_table(rules[6]))):
        target = os.path.join(root, *path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as fh:
            fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
