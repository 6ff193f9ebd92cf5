"""Arrays made with NumPy's own int64 and uint32 descriptors are recognised by identity; arrays with an
equivalent descriptor of their own (here: one carrying metadata) take NumPy's comparison. Both must read
exactly alike, results and errors."""
import datetime as dt

import numpy as np
import pytest

import tarnel
from support import NOW, epoch, sealed

I64_OTHER = np.dtype("i8", metadata={"source": "test"})
U32_OTHER = np.dtype("u4", metadata={"source": "test"})
KEY = "pool.dex_spot"
PROGRAMS = [
    ("expression", f"{KEY} * 1"),
    ("expression", f"mean of {KEY} between t=t-hours(30) and t"),
    ("expression", f"volatility of {KEY} between t=t-days(3) and t"),
    ("condition", f"{KEY} > 0"),
]


def outcome(kind, text, value):
    s = sealed()
    cls = tarnel.Expression if kind == "expression" else tarnel.Condition
    try:
        return "ok", cls(text, s).eval(s, {KEY: value}, None, NOW + dt.timedelta(minutes=30))
    except Exception as e:  # noqa: BLE001 - the class and the text are what is compared
        return type(e), str(e)


def shapes(rng):
    """(times, values, decimals) triples, mostly valid, some broken in the ways a read reports."""
    n = int(rng.integers(1, 200))
    start = epoch(NOW) - 3600 * n
    times = (start + np.cumsum(rng.integers(1, 7200, n))).astype(np.int64)
    values = rng.integers(-2 ** 62, 2 ** 62, n) // (10 ** int(rng.integers(0, 18)))
    decimals = int(rng.choice([0, 6, 15, 18, 28, 29]))
    case = int(rng.integers(0, 8))
    if case == 0:
        times = times[:-1] if n > 1 else times[:0]
    elif case == 1 and n > 2:
        times[1] = times[0]
    elif case == 2:
        times, values = times[:0], values[:0]
    return times, values, decimals, case == 3


@pytest.mark.parametrize("seed", range(40))
def test_identical_and_equivalent_dtypes_read_alike(seed):
    rng = np.random.default_rng(seed)
    times, values, decimals, strided = shapes(rng)
    forms = []
    for t_dtype, v_dtype in [(np.uint32, np.int64), (U32_OTHER, I64_OTHER), (np.uint32, I64_OTHER),
                             (U32_OTHER, np.int64)]:
        # A view keeps the descriptor it is given.
        t = np.array(times, dtype=np.uint32).view(t_dtype)
        v = np.array(values, dtype=np.int64).view(v_dtype)
        if strided:
            v = np.repeat(v, 2)[::2]
        forms.append((t, v, decimals))
    assert forms[1][1].dtype is not np.dtype("int64") and forms[1][0].dtype is not np.dtype("uint32")
    for kind, text in PROGRAMS:
        results = [outcome(kind, text, form) for form in forms]
        assert all(r == results[0] for r in results), (text, results)
