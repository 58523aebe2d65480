#!/usr/bin/env python3
"""An independent model of GIBBSAMPLER, for the draw-dependent cases of the
sampler tests.

It is written from the sampler's definitions, not from its C++: the random
stream, the normal distribution function, Wichura's AS 241 inverse, the
conditional means, the two branches and their run schedules, with every value
held in single precision (each statement evaluated in double from float
operands and rounded once where it is stored). For every case below it works
out the estimate, the final run length and the state of the random stream
after the call, and it checks the estimate against the exact probability of
the case (a closed form or a one-dimensional integral): it must lie within
four standard errors (batch means over the counted sweeps of the final run
of one call; for a case of many calls, the spread of their estimates).

    gibbs_reference.py --write [FILE]   writes the cases to FILE
    gibbs_reference.py --check [FILE]   recomputes them and compares with FILE

FILE defaults to sampler-bits.tsv beside this script; sampler_test reads it.
Standard library only.
"""

import math
import os
import struct
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FILE = os.path.join(HERE, "sampler-bits.tsv")

# ------------------------------------------------------------ single precision

_FLOAT = struct.Struct("<f")
_BITS = struct.Struct("<I")


def f32(x):
    """x (a double) rounded to the nearest float; beyond the range, an infinity."""
    try:
        return _FLOAT.unpack(_FLOAT.pack(x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def hexfloat(v):
    """C99 hexadecimal, without trailing zeros: 0x1.8p-2."""
    mantissa, exponent = float(v).hex().split("p")
    if "." in mantissa:
        mantissa = mantissa.rstrip("0").rstrip(".")
    return mantissa + "p" + exponent


def bits(x):
    return _BITS.unpack(_FLOAT.pack(x))[0]


def from_bits(b):
    return _FLOAT.unpack(_BITS.pack(b))[0]


def f32_nearest(q):
    """The float nearest the exact rational q (ties to the even significand);
    a decimal constant is rounded this way, once, as a float literal is."""
    q = Fraction(q)
    c = f32(float(q))
    best = None
    for b in (bits(c) - 1, bits(c), bits(c) + 1):
        v = from_bits(b & 0xFFFFFFFF)
        if not math.isfinite(v):
            continue
        key = (abs(Fraction(v) - q), b & 1)
        if best is None or key < best[0]:
            best = (key, v)
    return best[1]


def sqrtf(x):
    # The double root of a float, rounded to float, is the correctly rounded
    # float root: a double carries more than twice the bits of a float.
    return f32(math.sqrt(x)) if x >= 0 else math.nan


# ------------------------------------------------------------ random stream

class RandomStream:
    """x <- 16807 x mod (2^31 - 1); a uniform deviate is the new x times the
    largest float below 2^-31, rounded to float; a normal deviate is the
    inverse normal of one uniform deviate."""

    M = 2147483647
    SCALE = float.fromhex("0x1.fffffep-32")

    def __init__(self, seed):
        self.x = seed

    def uniform(self):
        self.x = 16807 * self.x % self.M
        return f32(self.x * self.SCALE)

    def normal(self):
        return anorin(self.uniform())


def state_after(seed, steps):
    return seed * pow(16807, steps, RandomStream.M) % RandomStream.M


# ------------------------------------------------------------ normal distribution

INV_SQRT2 = float.fromhex("0x1.6a09e667f3bcdp-1")  # the double nearest 1/sqrt(2)


def anordf(x):
    """Phi(x) = erfc(-x/sqrt 2)/2 in double (the C library's erfc), as a float;
    a NaN gives 1."""
    if math.isnan(x):
        return 1.0
    return f32(0.5 * math.erfc(-x * INV_SQRT2))


def _read_as241():
    coefficients = {}
    with open(os.path.join(HERE, "as241-coefficients.txt")) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, index, value = line.split()
            coefficients.setdefault(name, [0.0] * 8)[int(index)] = float(value)
    return coefficients


_AS241 = _read_as241()


def _poly(name, r):
    c = _AS241[name]
    s = c[7]
    for k in range(6, -1, -1):
        s = s * r + c[k]
    return s


def anorin(p):
    """Wichura's AS 241 (PPND16) in double at the float p, rounded to float."""
    if not (0.0 < p < 1.0):
        raise ValueError("ANORIN outside (0, 1): %r" % p)
    q = p - 0.5
    if abs(q) <= 0.425:
        r = 0.180625 - q * q
        return f32(q * _poly("A", r) / _poly("B", r))
    r = p if q < 0 else 1.0 - p
    r = math.sqrt(-math.log(r))
    if r <= 5.0:
        r = r - 1.6
        z = _poly("C", r) / _poly("D", r)
    else:
        r = r - 5.0
        z = _poly("E", r) / _poly("F", r)
    return f32(-z if q < 0 else z)


# ------------------------------------------------------------ the sampler

BURN_IN = 100
THRESHOLDS = [f32_nearest(Fraction(t)) for t in
              ("0.166", "0.0417", "0.00833", "0.00139", "0.000198", "0.0000248")]
UPPER_CLAMP = f32_nearest(Fraction("0.999999"))
LOWER_CLAMP = f32_nearest(Fraction("0.000001"))
NO_UPPER_BOUND = 1661992960.0
INDEPENDENT_LENGTHS = [4000, 8000, 12000, 18000, 25000, 32000, 100000]
DEPENDENT_LENGTHS = [3000, 9600, 120000, 360000, 2520000, 20160000, 100000000]


def clamp(p):
    if p > UPPER_CLAMP:
        p = UPPER_CLAMP
    if p < LOWER_CLAMP:
        p = LOWER_CLAMP
    return p


class Sampler:
    """One call for constraint icon (numbered from 1) of a hypothesis with
    nrank coordinates. bet, qdiag: lists; b: rows; transr: dict from a
    dependent constraint number j > nrank to its nrank weights; transcon: dict
    from j to its constant."""

    def __init__(self, icon, nrank, bet, b, qdiag, transr, transcon, stream):
        self.icon, self.nrank = icon, nrank
        self.bet, self.b, self.qdiag = bet, b, qdiag
        self.transr, self.transcon = transr, transcon
        self.stream = stream
        self.x = [0.0] * nrank
        self.conmeans = [0.0] * nrank
        self.terms = []  # what each counted sweep of the current run adds, times N

    def sd(self, i):
        # The reciprocal is stored in float before the root is taken.
        return sqrtf(f32(1.0 / self.qdiag[i]))

    def conditional_mean(self, i):
        x, bet, bi = self.x, self.bet, self.b[i]
        s = 0.0
        for j in range(self.nrank):
            s = f32(bi[j] * (x[j] - bet[j]) + s)
        m = f32((bet[i] + s) - bi[i] * (x[i] - bet[i]))
        self.conmeans[i] = m
        return m

    def weighted_sum(self, row):
        v = 0.0
        for l in range(self.nrank):
            v = f32(row[l] * self.x[l] + v)
        return v

    # The independent branch: coordinates below icon truncated at zero.
    def truncated_update(self, i):
        m = self.conditional_mean(i)
        s = self.sd(i)
        zl = f32((0.0 - m) / s)
        u = self.stream.uniform()
        P = anordf(zl)
        p = clamp(f32(u * (1.0 - P) + P))
        w = anorin(p)
        self.x[i] = f32(w * s + m)

    def free_update(self, i):
        m = self.conditional_mean(i)
        z = self.stream.normal()
        s = self.sd(i)
        self.x[i] = f32(z * s + m)

    def independent_run(self, n):
        self.x = [0.0] * self.nrank
        self.terms = []
        F = 0.0
        nf = f32(n)
        for t in range(1, n + BURN_IN + 1):
            for i in range(self.nrank):
                if i + 1 < self.icon:
                    self.truncated_update(i)
                else:
                    self.free_update(i)
            if t > BURN_IN:
                a = f32(self.conmeans[self.icon - 1] / self.sd(self.icon - 1))
                P = anordf(a)
                F = f32(P / nf + F)
                self.terms.append(P)
        return F

    # The dependent branch: every coordinate truncated to the interval on
    # which constraints 1 .. icon-1 hold, the others fixed.
    def dependent_update(self, i):
        m = self.conditional_mean(i)
        L, U = 0.0, NO_UPPER_BOUND
        for j in range(self.nrank + 1, self.icon):
            row = self.transr[j]
            a = row[i]
            if a < 0.0:
                v = self.weighted_sum(row)
                A = f32(((a * self.x[i] - v) - self.transcon[j]) / a)
                if not A < L:
                    L = A
            elif a > 0.0:
                v = self.weighted_sum(row)
                A = f32(((a * self.x[i] - v) - self.transcon[j]) / a)
                if not A > U:
                    U = A
        s = self.sd(i)
        zl = f32((L - m) / s)
        zu = f32((U - m) / s)
        u = self.stream.uniform()
        pl = anordf(zl)
        pu = anordf(zu)
        p = clamp(f32(u * (pu - pl) + pl))
        w = anorin(p)
        self.x[i] = f32(w * s + m)

    def dependent_run(self, n):
        self.x = [0.0] * self.nrank
        self.terms = []
        k = self.icon
        F = 0.0
        for t in range(1, n + BURN_IN + 1):
            for i in range(self.nrank):
                self.dependent_update(i)
            if t > BURN_IN:
                v = self.weighted_sum(self.transr[k])
                holds = self.transcon[k] < -v
                if holds:
                    F = f32(1.0 / f32(n) + F)
                self.terms.append(1.0 if holds else 0.0)
        return F

    def call(self, independent_lengths, dependent_lengths):
        """Returns the estimate and the final run length."""
        dependent = self.icon > self.nrank
        lengths = dependent_lengths if dependent else independent_lengths
        run = self.dependent_run if dependent else self.independent_run
        n = lengths[0]
        while True:
            F = run(n)
            for j in range(6):
                if F < THRESHOLDS[j] and n == lengths[j]:
                    n = lengths[j + 1]
                    break
            else:
                return F, n


def batch_standard_error(terms, batches=20):
    size = len(terms) // batches
    assert size >= 10, "too few counted sweeps for batch means"
    means = [sum(terms[b * size:(b + 1) * size]) / size for b in range(batches)]
    mean = sum(means) / batches
    variance = sum((m - mean) ** 2 for m in means) / (batches - 1)
    return math.sqrt(variance / batches)


# ------------------------------------------------------------ exact probabilities

def Phi(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def phi(x):
    return math.exp(-0.5 * x * x) / math.sqrt(2.0 * math.pi)


def simpson(f, a, b, n=4000):
    h = (b - a) / n
    s = f(a) + f(b)
    for k in range(1, n):
        s += (4 if k % 2 else 2) * f(a + k * h)
    return s * h / 3


def inverse(q):
    """The exact inverse of a small symmetric matrix of floats, by Gauss-Jordan
    elimination in rationals; returned as doubles."""
    n = len(q)
    a = [[Fraction(q[i][j]) for j in range(n)] + [Fraction(int(i == j)) for j in range(n)]
         for i in range(n)]
    for c in range(n):
        pivot = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[pivot] = a[pivot], a[c]
        a[c] = [v / a[c][c] for v in a[c]]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    return [[float(a[i][n + j]) for j in range(n)] for i in range(n)]


def bivariate(mean, cov, i, j):
    """Means, standard deviations and correlation of coordinates i, j."""
    si, sj = math.sqrt(cov[i][i]), math.sqrt(cov[j][j])
    return mean[i], mean[j], si, sj, cov[i][j] / (si * sj)


def second_positive_given_first(mu1, mu2, s1, s2, rho):
    """P(x2 > 0 | x1 > 0) for a bivariate normal: the integral over x1 > 0 of
    its density times P(x2 > 0 | x1), divided by P(x1 > 0)."""
    c = s2 * math.sqrt(1 - rho * rho)
    f = lambda x: phi((x - mu1) / s1) / s1 * Phi((mu2 + rho * s2 * (x - mu1) / s1) / c)
    return simpson(f, 0.0, mu1 + 14 * s1, 20000) / Phi(mu1 / s1)


def orthant3_given_orthant2(cov):
    """P(x3 > 0 | x1 > 0, x2 > 0) for a zero-mean normal: the orthant
    probabilities 1/4 + asin(r12)/(2 pi) and
    1/8 + (asin r12 + asin r13 + asin r23)/(4 pi)."""
    r = lambda i, j: cov[i][j] / math.sqrt(cov[i][i] * cov[j][j])
    p2 = 0.25 + math.asin(r(0, 1)) / (2 * math.pi)
    p3 = 0.125 + (math.asin(r(0, 1)) + math.asin(r(0, 2)) + math.asin(r(1, 2))) / (4 * math.pi)
    return p3 / p2


def wedge_probability(mean, cov):
    """For the case dependent-bounded-above-and-below: P(x1 + x2 > 1.25 |
    x1 > 0, x2 > 0, x2 < x1, x1 < 2.5). For each x1 in (0, 2.5) the conditions
    leave x2 an interval, whose conditional probability is a difference of
    two Phi; the integral over x1 is taken piecewise between the points where
    the interval's ends change form (0.625 and 1.25)."""
    mu1, mu2, s1, s2, rho = bivariate(mean, cov, 0, 1)
    c = s2 * math.sqrt(1 - rho * rho)
    m = lambda x: mu2 + rho * s2 * (x - mu1) / s1
    between = lambda x, lo, hi: (phi((x - mu1) / s1) / s1 *
                                 (Phi((hi - m(x)) / c) - Phi((lo - m(x)) / c)) if hi > lo else 0.0)
    given = sum(simpson(lambda x: between(x, 0.0, x), a, b) for a, b in
                ((0.0, 0.625), (0.625, 1.25), (1.25, 2.5)))
    both = sum(simpson(lambda x: between(x, max(0.0, 1.25 - x), x), a, b) for a, b in
               ((0.625, 1.25), (1.25, 2.5)))
    return both / given


# ------------------------------------------------------------ cases

def conditional_coefficients(q):
    """B as the driver forms it from a precision matrix Q of floats:
    B(i,j) = IE(i,j) - fl(1/Q(i,i)) Q(i,j), one rounding; on the diagonal the
    residue 1 - fl(1/Q(i,i)) Q(i,i), which is 0 only for a power of two."""
    n = len(q)
    return [[f32((1.0 if i == j else 0.0) - f32(1.0 / q[i][i]) * q[i][j]) for j in range(n)]
            for i in range(n)]


class Case:
    """One sampler call, or `calls` successive calls on the continuing stream."""

    def __init__(self, name, icon, mean, precision, seed, exact, dependent_rows=(),
                 independent_lengths=INDEPENDENT_LENGTHS, dependent_lengths=DEPENDENT_LENGTHS,
                 calls=1):
        self.name, self.icon, self.seed, self.calls = name, icon, seed, calls
        self.nrank = len(mean)
        for v in mean + [e for row in precision for e in row] + \
                [e for row in dependent_rows for e in row]:
            assert f32(v) == v, "inputs must be floats: %r" % v
        self.bet = list(mean)
        self.q = [list(r) for r in precision]
        self.b = conditional_coefficients(self.q)
        self.rows = [list(r) for r in dependent_rows]  # weights, then the constant
        self.transr = {self.nrank + 1 + j: r[:-1] for j, r in enumerate(self.rows)}
        self.transcon = {self.nrank + 1 + j: r[-1] for j, r in enumerate(self.rows)}
        self.independent_lengths = list(independent_lengths)
        self.dependent_lengths = list(dependent_lengths)
        self.exact = exact(self.bet, inverse(self.q))

    def run(self):
        """The estimates and run lengths of the calls, the stream's state after
        them, and the standard error of the estimate (of their mean)."""
        stream = RandomStream(self.seed)
        estimates, lengths = [], []
        for _ in range(self.calls):
            sampler = Sampler(self.icon, self.nrank, self.bet, self.b,
                              [self.q[i][i] for i in range(self.nrank)],
                              self.transr, self.transcon, stream)
            F, num = sampler.call(self.independent_lengths, self.dependent_lengths)
            estimates.append(F)
            lengths.append(num)
        if self.calls == 1:
            se = batch_standard_error(sampler.terms)
        else:
            # The calls use disjoint stretches of the stream and restart the
            # chain: independent estimates.
            mean = sum(estimates) / self.calls
            se = math.sqrt(sum((F - mean) ** 2 for F in estimates) /
                           (self.calls - 1) / self.calls)
        return estimates, lengths, stream.x, se

    def fields(self):
        estimates, lengths, state, se = self.run()
        hexes = lambda values: ",".join(hexfloat(v) for v in values) or "-"
        return [
            self.name, str(self.icon), str(self.nrank), str(self.seed), str(self.calls),
            ",".join(map(str, self.independent_lengths)),
            ",".join(map(str, self.dependent_lengths)),
            hexes(self.bet),
            hexes([e for row in self.b for e in row]),
            hexes([self.q[i][i] for i in range(self.nrank)]),
            ";".join(hexes(r[:-1]) for r in self.rows) or "-",
            hexes([r[-1] for r in self.rows]),
            hexes(estimates), ",".join(map(str, lengths)), str(state),
            "%.9g" % (sum(estimates) / len(estimates)), "%.9f" % self.exact, "%.6f" % se,
        ]


CASES = [
    # Three correlated coordinates with unequal conditional standard
    # deviations and nonzero means; constraint 2: x1 truncated, x2 and x3 free.
    # The seeds of this case and of two-free-unequal-sd-escalates-once are
    # among those for which P/N rounded to float before the addition changes
    # the estimate.
    Case("three-correlated-x2-given-x1", 2, [0.25, -0.125, 0.5],
         [[1.25, 0.5, -0.375], [0.5, 2.5, 0.75], [-0.375, 0.75, 0.625]], 57,
         lambda mean, cov: second_positive_given_first(*bivariate(mean, cov, 0, 1))),
    # The same precision matrix and constraint, other means, and 40 calls of
    # one short run each (10 counted sweeps after the burn-in): with so few
    # terms every P/10 reaches the last bits of its estimate, so these hold
    # the rounding of each statement of the chain, not only its drift.
    Case("three-correlated-x2-given-x1-in-short-calls", 2, [0.5, 1.0, -0.25],
         [[1.25, 0.5, -0.375], [0.5, 2.5, 0.75], [-0.375, 0.75, 0.625]], 31,
         lambda mean, cov: second_positive_given_first(*bivariate(mean, cov, 0, 1)),
         independent_lengths=[10, 20, 30, 40, 50, 60, 70], calls=40),
    # Zero means, so an orthant probability in closed form; constraint 3: x1
    # and x2 truncated, x3 free.
    Case("three-correlated-x3-given-x1-x2", 3, [0.0, 0.0, 0.0],
         [[1.5, -0.5, 0.25], [-0.5, 0.75, -0.375], [0.25, -0.375, 2.25]], 777,
         lambda mean, cov: orthant3_given_orthant2(cov)),
    # Both coordinates free (constraint 1), conditional standard deviations
    # 1/sqrt(0.625) and 1/sqrt(5): the estimate averages Phi(m1/s1), m1
    # moving with x2. P(x1 > 0) is about 0.12, so the short first run (600)
    # escalates to the second (1500), whose estimate stays above 0.0417.
    Case("two-free-unequal-sd-escalates-once", 1, [-1.625, 0.5], [[0.625, -0.75], [-0.75, 5.0]],
         3, lambda mean, cov: Phi(mean[0] / math.sqrt(cov[0][0])),
         independent_lengths=[600, 1500, 2500, 3500, 4500, 5500, 6500]),
    # Two coordinates, constraints x1 > 0, x2 > 0, then the dependent ones
    # x1 > x2 (-x1 + x2 < 0: a lower bound of x1, an upper bound of x2) and
    # x1 < 2.5 (x1 - 2.5 < 0: an upper bound of x1); constraint 5 counts
    # x1 + x2 > 1.25 (-x1 - x2 + 1.25 < 0). Runs of 1270: float(1/1270) is
    # a tie in [1/32, 1/16), where 1/1270 in double is not, so the count's sum
    # depends on the increment being kept in double.
    Case("dependent-bounded-above-and-below", 5, [0.5, 0.25], [[1.25, -0.5], [-0.5, 1.5]],
         99991, wedge_probability,
         dependent_rows=[[-1.0, 1.0, 0.0], [1.0, 0.0, -2.5], [-1.0, -1.0, 1.25]],
         dependent_lengths=[1270, 2000, 3000, 4000, 5000, 6000, 7000]),
    # The fit call of constraint 2 in the run of "Input.txt" with one
    # parameter (estimate 0, variance 1) and the rows (1 0) and (1 1): B = 0,
    # precision 1, and the dependent row -x + 1 < 0 (x > 1). The three calls
    # of constraint 1 draw 3 * 4100 values before it from the seed 12345.
    Case("x-above-1-as-the-program-meets-it", 2, [0.0], [[1.0]], state_after(12345, 3 * 4100),
         lambda mean, cov: 2 * (1 - Phi(1.0)), dependent_rows=[[-1.0, 1.0]]),
]

HEADER = [
    "# Draw-dependent estimates of GIBBSAMPLER, written by gibbs_reference.py --write; do not edit.",
    "# Floats in C99 hexadecimal. B row-major; INVBETACOV only its diagonal (the sampler reads no",
    "# other element); TRANSR the weights of the dependent rows NRANK+1 .. NCON on the coordinates,",
    "# rows separated by ';'; TRANSCON their constants. state: the random stream after the call.",
    "# calls: successive calls from the seed, the stream going on; F and NUM: one per call;",
    "# mean: of the estimates; exact: the probability estimated; se: the standard error of the",
    "# mean (one call: batch means over the counted sweeps of its final run).",
    "\t".join(["# name", "ICON", "NRANK", "seed", "calls", "independent run lengths",
               "dependent run lengths", "BET", "B", "INVBETACOV diagonal", "TRANSR", "TRANSCON",
               "F", "NUM", "state", "mean", "exact", "se"]),
]


def compute():
    lines, bad = [], []
    for case in CASES:
        fields = case.fields()
        mean, exact, se = float(fields[15]), float(fields[16]), float(fields[17])
        z = (mean - exact) / se
        print("%-44s mean %-12s NUM %-10.10s exact %.6f se %.6f z %+.2f" %
              (case.name, fields[15], fields[13], exact, se, z))
        if not abs(z) < 4:
            bad.append("%s: %r is %.1f standard errors from %.6f" % (case.name, mean, z, exact))
        lines.append("\t".join(fields))
    return lines, bad


def main(argv):
    if len(argv) not in (2, 3) or argv[1] not in ("--write", "--check"):
        sys.stderr.write(__doc__)
        return 2
    path = argv[2] if len(argv) == 3 else DEFAULT_FILE
    lines, bad = compute()
    for b in bad:
        print("FAIL", b)
    if bad:
        return 1
    text = "\n".join(HEADER + lines) + "\n"
    if argv[1] == "--write":
        with open(path, "w") as f:
            f.write(text)
        return 0
    with open(path) as f:
        old = f.read()
    if old != text:
        old_lines, new_lines = old.splitlines(), text.splitlines()
        for n, (a, b) in enumerate(zip(old_lines, new_lines), 1):
            if a != b:
                print("FAIL %s:%d differs\n  file:  %s\n  model: %s" % (path, n, a, b))
        if len(old_lines) != len(new_lines):
            print("FAIL %s: %d lines, the model gives %d" % (path, len(old_lines), len(new_lines)))
        return 1
    print("%s: every case reproduced bit for bit" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
