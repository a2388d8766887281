#!/usr/bin/env python3
"""Writes src/spherical/kronrod_table.hpp: the (2m+1)-point Gauss-Kronrod extensions of the
m-point Gauss-Legendre rules on [-1, 1], m = 1..7.

Everything is exact rational arithmetic or 60-digit decimal arithmetic from the standard
library: the Legendre polynomial P_m, the Stieltjes polynomial E_{m+1} (monic, orthogonal to
P_m x^k for k < m + 1), their roots by bisection, the Kronrod weights from the moment
equations and the Gauss weights from 2 / ((1 - x^2) P_m'(x)^2). Each double is the correctly
rounded value of the 60-digit result.

Run from the repository root:  python3 tools/generate/radial_kronrod.py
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


def row(values):
    cells = [cxx(v) for v in values] + ["0.0"] * (WIDTH - len(values))
    return "    {{" + ", ".join(cells) + "}},"


def main():
    xk, wk, wg = [], [], []
    for m in ORDERS:
        nodes, wkm, wgm = kronrod(m)
        xk.append(row([Decimal(0)] + nodes))
        wk.append(row(wkm))
        wg.append(row(wgm))
    out = [
        "// Radial Gauss-Kronrod rules on [-1, 1]: row m - 1 holds the (2m+1)-point Kronrod",
        "// extension of the m-point Gauss-Legendre rule. Entry 0 is the centre, entries 1..m the",
        "// positive nodes in decreasing order (Gauss nodes at even entries and, for odd m, the",
        "// centre). Generated by tools/generate/radial_kronrod.py (exact rational and 60-digit",
        "// arithmetic); do not edit by hand.",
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
    for name, rows in (("kRadialNodes", xk), ("kKronrodWeights", wk), ("kGaussWeights", wg)):
        out.append("constexpr RadialTable %s{{" % name)
        out.extend(rows)
        out.append("}};")
        out.append("")
    out.append("}  // namespace velquad::spherical")
    text = "\n".join(out) + "\n"
    target = os.path.join("src", "spherical", "kronrod_table.hpp")
    if len(sys.argv) > 1:
        target = sys.argv[1]
    with open(target, "w") as fh:
        fh.write(text)


if __name__ == "__main__":
    main()
