#!/usr/bin/env python3
"""The high-precision reference values of the normal distribution function
and its inverse in normal-cdf.tsv and normal-quantiles.tsv, which
numeric_test compares ANORDF and ANORIN with bit for bit.

Each table row starts with an argument, a float, in hex; the arguments are
the tables' own choice (points over the whole float range, the seams of
AS 241's three regions, the far tails, round numbers), given to the project
with the values. From the argument this script computes the other columns,
the argument to 17 significant digits and the values in decimal arithmetic at
60 significant digits, far more than the 30 printed:

    normal-cdf.tsv        Phi(x), then Phi(x) rounded to the nearest float;
    normal-quantiles.tsv  z with Phi(z) = p, then z rounded to the nearest float.

Phi(x) for x < 0 is the upper tail Q(-x), for x >= 0 it is 1 - Q(x), with
Q(t) = 1/2 - phi(t) sum_n t^(2n+1) / (1 3 5 ... (2n+1)) below t = 5 (a series
of positive terms, summed with the digits that the subtraction cancels to
spare) and Q(t) = phi(t) / (t + 1/(t + 2/(t + 3/(t + ...)))) from t = 5 on
(Laplace's continued fraction, evaluated from the back, with twice as many
terms until two evaluations agree). The quantile is Newton's iteration on
log Q, started from Python's own double inverse and run until the step
falls below 10^-55 of z. Numbers are printed as the data were given: the
exact value truncated to 3 digits more than shown, then rounded half up,
trailing zeros dropped, fixed notation for decimal exponents from -9 to 29
(17 digits: from -4 to 16). One given value is known to be less accurate
than its digits (KNOWN_DEVIATIONS below); the check accepts it as given.

    normal_reference.py --check   recomputes every row of both tables and
                                  fails on the first column that differs
    normal_reference.py --write   rewrites both tables from their arguments
                                  (the comment lines at their top stay)

Standard library only.
"""

import decimal
import math
import os
import statistics
import sys
from decimal import Decimal
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
PREC = 60
SHOWN = 30


def context(prec):
    return decimal.Context(prec=prec, Emin=decimal.MIN_EMIN, Emax=decimal.MAX_EMAX,
                           rounding=decimal.ROUND_HALF_EVEN)


# Every operation outside the functions below, too, at full precision and
# with the widest exponent range (the far tail reaches 10^-599808581992045526).
decimal.setcontext(context(PREC + 40))


def pi(prec):
    """pi by the series of the decimal module's documentation."""
    with decimal.localcontext(context(prec + 5)):
        three = Decimal(3)
        lasts, t, s, n, na, d, da = 0, three, 3, 1, 0, 0, 24
        while s != lasts:
            lasts = s
            n, na = n + na, na + 8
            d, da = d + da, da + 32
            t = (t * n) / d
            s += t
        return +s


def density(t, prec):
    """phi(t) = exp(-t^2 / 2) / sqrt(2 pi)."""
    with decimal.localcontext(context(prec + 10)):
        return (-(t * t) / 2).exp() / (2 * pi(prec + 10)).sqrt()


def tail_series(t, prec):
    """Q(t) by the series; the subtraction from 1/2 cancels about
    t^2 / (2 ln 10) digits, which the working precision adds."""
    work = prec + 20 + int(t * t / Decimal("4.6"))
    with decimal.localcontext(context(work)):
        t2 = t * t
        term = s = t
        n = 0
        while True:
            n += 1
            term = term * t2 / (2 * n + 1)
            s += term
            if term <= s.scaleb(-work):
                break
        return Decimal("0.5") - density(t, work) * s


def tail_fraction(t, prec):
    """Q(t) by the continued fraction, for t >= 5."""
    with decimal.localcontext(context(prec + 20)):
        phi = density(t, prec + 20)
        previous = None
        n = 16
        while True:
            f = t
            for k in range(n, 0, -1):
                f = t + k / f
            value = phi / f
            if previous is not None and abs(value - previous) <= value.scaleb(-(prec + 10)):
                return value
            previous, n = value, 2 * n


def upper_tail(t, prec=PREC):
    """Q(t) = P(Z > t) for t >= 0, to prec digits."""
    return tail_series(t, prec) if t < 5 else tail_fraction(t, prec)


def cdf(x, prec=PREC):
    """Phi(x) for a Decimal x."""
    if x < 0:
        return upper_tail(x.copy_negate(), prec)  # exact, whatever the context
    with decimal.localcontext(context(prec + 10)):
        return 1 - upper_tail(x, prec + 10)


def quantile(p, prec=PREC):
    """z with Phi(z) = p, for a Decimal p strictly between 0 and 1."""
    if p == Decimal("0.5"):
        return Decimal(0)
    with decimal.localcontext(context(prec + 20)):
        q = p if p < Decimal("0.5") else 1 - p  # exact: p is a float
        t = Decimal(-statistics.NormalDist().inv_cdf(float(q)))
        log_q = q.ln()
        for _ in range(100):
            tail = upper_tail(t, prec + 20)
            step = (tail.ln() - log_q) * tail / density(t, prec + 20)
            t += step
            if abs(step) <= t.scaleb(-(prec - 5)):
                break
        else:
            raise RuntimeError("Newton's iteration does not settle at p = %s" % p)
        return t.copy_negate() if p < Decimal("0.5") else t


# ------------------------------------------------------------------- printing

def shown(v, digits=SHOWN):
    """v to `digits` significant digits as the tables print it."""
    if v == 0:
        return "0.0"
    sign = "-" if v < 0 else ""
    v = v.copy_abs()
    exponent = v.adjusted()
    with decimal.localcontext(context(digits + 3)) as ctx:
        ctx.rounding = decimal.ROUND_DOWN
        kept = ctx.plus(v)
    text = "".join(map(str, kept.as_tuple().digits)).ljust(digits + 3, "0")
    if text[digits] in "56789":
        up = str(int(text[:digits]) + 1)
        if len(up) > digits:
            up, exponent = up[:digits], exponent + 1
        text = up
    else:
        text = text[:digits]
    if -(digits // 3) < exponent < digits:
        if exponent < 0:
            text, split = "0" * -exponent + text, 1
        else:
            split = exponent + 1
        exponent = 0
    else:
        split = 1
    text = (text[:split] + "." + text[split:]).rstrip("0")
    if text.endswith("."):
        text += "0"
    if exponent == 0:
        return sign + text
    return sign + text + ("e+%d" % exponent if exponent > 0 else "e%d" % exponent)


def nearest_float(v):
    """The float nearest the Decimal v (ties to even), as a Python float."""
    if v == 0:
        return 0.0
    if abs(v) < Decimal(2) ** -151:  # below half the smallest subnormal
        return math.copysign(0.0, v)
    r = Fraction(v)
    sign = -1 if r < 0 else 1
    r = abs(r)
    e = r.numerator.bit_length() - r.denominator.bit_length()
    if r < Fraction(2) ** e:
        e -= 1
    quantum = max(e - 23, -149)
    m = round(r / Fraction(2) ** quantum)  # half to even
    return sign * math.ldexp(float(m), quantum)


def row(argument, value):
    """A table row: the argument in hex and decimal, the value to 30 digits
    and its nearest float in hex. The float must not depend on the last
    digits computed."""
    rounded = nearest_float(value)
    spread = abs(value).scaleb(-(PREC - 10))
    if nearest_float(value - spread) != rounded or nearest_float(value + spread) != rounded:
        raise RuntimeError("the value at %r lies too close to a rounding boundary" % argument)
    return [argument.hex(), shown(Decimal(argument), 17), shown(value), rounded.hex()]


# Rows whose given digits are known to differ from the value computed here,
# with the given text: the check accepts exactly that text for the row, and
# only where it agrees with the computed value to the digits stated.
# Phi(-1661992960) = phi(t) / t (1 - 1/t^2 + 3/t^4 - ...) with t^2 / 2 =
# 1381110299544780800 exactly, and the asymptotic series at 120 digits gives
# 2.15722132009719028954417551363443...e-599808581992045526, as this script
# does at 60 and at 100 digits; the given value has the last five of its 30
# digits wrong, as an exponential of an argument near 1.4e18 evaluated with
# about 45 digits would (its float, 0, is right either way).
KNOWN_DEVIATIONS = {
    ("normal-cdf.tsv", "-0x1.8c40000000000p+30"):
        ("2.15722132009719028954417554937e-599808581992045526", 25),
}

TABLES = {
    "normal-cdf.tsv": lambda x: cdf(Decimal(x)),
    "normal-quantiles.tsv": lambda p: quantile(Decimal(p)),
}


def table(name):
    """The comment lines and the rows of a table."""
    comments, rows = [], []
    with open(os.path.join(HERE, name)) as f:
        for line in f:
            line = line.rstrip("\n")
            (comments if line.startswith("#") else rows).append(line)
    return comments, [line.split("\t") for line in rows if line]


def self_check():
    """The two ways to the upper tail agree where both apply, and the
    quantile inverts the distribution function."""
    for t in ("5", "6.5", "8"):
        a, b = tail_series(Decimal(t), PREC), tail_fraction(Decimal(t), PREC)
        if abs(a - b) > a.scaleb(-(PREC - 5)):
            raise RuntimeError("series and continued fraction disagree at %s" % t)
    for p in ("1e-40", "0.3", "0.75"):
        z = quantile(Decimal(p))
        if abs(cdf(z) - Decimal(p)) > Decimal(p).scaleb(-(PREC - 10)):
            raise RuntimeError("the quantile does not invert the distribution at %s" % p)


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("--check", "--write"):
        sys.stderr.write(__doc__)
        return 2
    self_check()
    for name, f in TABLES.items():
        comments, rows = table(name)
        computed = [row(float.fromhex(r[0]), f(float.fromhex(r[0]))) for r in rows]
        if sys.argv[1] == "--write":
            with open(os.path.join(HERE, name), "w") as out:
                for line in comments:
                    out.write(line + "\n")
                for r in computed:
                    out.write("\t".join(r) + "\n")
            print("wrote %s: %d rows" % (name, len(computed)))
            continue
        bad = kept = 0
        if len(rows) != len(computed):
            bad += 1
        for number, (given, new) in enumerate(zip(rows, computed), len(comments) + 1):
            known = KNOWN_DEVIATIONS.get((name, given[0]))
            if known and given[2] == known[0] and given[:2] + given[3:] == new[:2] + new[3:]:
                agree = shown(Decimal(given[2]), known[1]) == shown(Decimal(new[2]), known[1])
                if agree:
                    print("%s:%d: the given value keeps its known deviation from %s"
                          % (name, number, new[2]))
                    kept += 1
                    continue
            if given != new:
                bad += 1
                sys.stderr.write("%s:%d: %s\n  computed %s\n"
                                 % (name, number, "\t".join(given), "\t".join(new)))
        if bad:
            sys.stderr.write("%s: %d of %d rows differ\n" % (name, bad, len(rows)))
            return 1
        print("%s: all %d rows reproduced%s"
              % (name, len(rows), " (%d with its known deviation)" % kept if kept else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
