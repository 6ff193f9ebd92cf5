import datetime as dt
import decimal
import os
import random
import subprocess
import sys

import numpy as np
import pytest

import tarnel
from support import NOW, evaluate

D = decimal.Decimal
T0 = 1704067200  # 2024-01-01T00:00:00Z
KEY = "pool.dex_spot"


def times(n, start=T0, step=3600):
    return np.array([start + step * i for i in range(n)], dtype=np.uint32)


def convert(values, decimals, timestamps="default"):
    if isinstance(timestamps, str):
        timestamps = times(len(values))
    return tarnel.to_timeseries(values, decimals, timestamps)


def assert_tuple(result, expected_times, expected_values, decimals):
    t, v, d = result
    assert t.dtype == np.uint32 and t.ndim == 1
    assert t.tolist() == list(expected_times)
    big = any(not -2 ** 63 <= x < 2 ** 63 for x in expected_values)
    assert v.dtype == (np.dtype(object) if big else np.int64)
    assert [int(x) for x in v] == list(expected_values)
    if big:
        assert all(type(x) is int for x in v)
    assert d == decimals and type(d) is int


VALUES = [
    # floats become the language's decimal, then round half to even at the count
    pytest.param([0.1, 1.25, 0.125, 0.135, -0.125, -0.0], 2, [10, 125, 12, 14, -12, 0], id="floats-half-even"),
    pytest.param(np.array([2.5e-7, 3.5e-7, 1e-30]), 7, [2, 4, 0], id="float-array-half-even"),
    pytest.param(np.array([0.1, 2001.123456], dtype=np.float32), 1, [1, 20011], id="float32"),
    pytest.param([1e20], 0, [10 ** 20], id="float-beyond-int64"),
    pytest.param([2000.5], 18, [2000 * 10 ** 18 + 5 * 10 ** 17], id="float-at-18"),
    # Decimals and ints are exact before the one rounding
    pytest.param([D("1.005"), D("1.0051"), D("-1.005"), D("1E+2"), D("0.00"), D("-0")], 2, [100, 101, -100, 10000, 0, 0],
                 id="decimals"),
    pytest.param([D("0.0000005"), D("0.0000015"), D("0.0000005000000000000000000000000001")], 6, [0, 2, 1],
                 id="decimal-ties-and-sticky-digits"),
    pytest.param([D("1e-999999999"), D("-1e-40")], 28, [0, 0], id="decimal-far-below"),
    pytest.param([D("79228162514264337593543950335"), D("7922816251426433759354395033.54")], 0,
                 [2 ** 96 - 1, 7922816251426433759354395034], id="decimal-96-bits"),
    pytest.param([0, -3, 2 ** 63 - 1], 0, [0, -3, 2 ** 63 - 1], id="ints"),
    pytest.param([2 ** 63], 0, [2 ** 63], id="int-beyond-int64"),
    pytest.param([5], 18, [5 * 10 ** 18], id="int-scaled-fits-int64"),
    pytest.param([10], 18, [10 ** 19], id="int-scaled-beyond-int64"),
    pytest.param([-(2 ** 96 - 1)], 0, [-(2 ** 96 - 1)], id="int-96-bits"),
    pytest.param(np.array([3, -4], dtype=np.int8), 3, [3000, -4000], id="int8-array"),
    pytest.param(np.array([2 ** 64 - 1], dtype=np.uint64), 0, [2 ** 64 - 1], id="uint64-array"),
    pytest.param([1, 0.5, D("0.25"), np.int64(7), np.float64(0.75)], 2, [100, 50, 25, 700, 75], id="mixed-sequence"),
    pytest.param((1, 2), 1, [10, 20], id="tuple"),
    pytest.param(np.array([D("1.5"), 2], dtype=object), 1, [15, 20], id="object-array"),
    pytest.param(np.array([1.0, 2.0, 3.0, 4.0])[::2], 0, [1, 3], id="strided-array"),
    pytest.param([], 6, [], id="empty"),
]


@pytest.mark.parametrize("values,decimals,expected", VALUES)
def test_values_convert_exactly(values, decimals, expected):
    assert_tuple(convert(values, decimals), times(len(expected)), expected, decimals)


def days(*texts):
    return np.array(texts, dtype="datetime64[D]").astype("datetime64[s]").astype(np.int64).tolist()


JAN_FEB = [T0, T0 + 31 * 86400]

TIMESTAMPS = [
    pytest.param(np.array([T0, T0 + 1], dtype=np.uint32), [T0, T0 + 1], id="uint32"),
    pytest.param(np.array([0, 2 ** 32 - 1], dtype=np.int64), [0, 2 ** 32 - 1], id="int64-range-ends"),
    pytest.param(np.array([7, 9], dtype=np.uint8), [7, 9], id="uint8"),
    pytest.param([T0, T0 + 60], [T0, T0 + 60], id="list-of-ints"),
    pytest.param(np.array(["2024-01-01T00:00:00", "2024-01-01T00:00:01"], dtype="datetime64[s]"), [T0, T0 + 1], id="s"),
    pytest.param(np.array([T0 * 1000, T0 * 1000 + 2000], dtype="datetime64[ms]"), [T0, T0 + 2], id="ms"),
    pytest.param(np.array([T0 * 10 ** 6], dtype="datetime64[us]"), [T0], id="us"),
    pytest.param(np.array([T0 * 10 ** 9, (T0 + 3) * 10 ** 9], dtype="datetime64[ns]"), [T0, T0 + 3], id="ns"),
    pytest.param(np.array([T0 // 60], dtype="datetime64[m]"), [T0], id="minutes"),
    pytest.param(np.array([T0 // 900, T0 // 900 + 1], dtype="datetime64[15m]"), [T0, T0 + 900], id="15-minutes"),
    pytest.param(np.array(["2024-01-01T00", "2024-01-01T05"], dtype="datetime64[h]"), [T0, T0 + 5 * 3600], id="hours"),
    pytest.param(np.array(["2024-01-01", "2024-02-01"], dtype="datetime64[D]"), JAN_FEB, id="days"),
    pytest.param(np.array(["2024-01-01"], dtype="datetime64[W]"), days("2023-12-28"), id="weeks"),
    pytest.param(np.array(["2024-01", "2024-02", "2106-02"], dtype="datetime64[M]"),
                 JAN_FEB + days("2106-02-01"), id="months"),
    pytest.param(np.array(["1970", "2024"], dtype="datetime64[Y]"), [0, T0], id="years"),
]


@pytest.mark.parametrize("timestamps,expected", TIMESTAMPS)
def test_timestamps_convert_to_epoch_seconds(timestamps, expected):
    assert_tuple(tarnel.to_timeseries(list(range(len(expected))), 0, timestamps), expected, range(len(expected)), 0)


def test_keywords_and_the_tuple_eval_reads():
    result = tarnel.to_timeseries(values=[1.5, 2.5], decimals=1, timestamps=[T0, T0 + 60])
    assert_tuple(result, [T0, T0 + 60], [15, 25], 1)


ERRORS = [
    (dict(values=[1.0, float("nan")]), ValueError, "value at position 1 is NaN"),
    (dict(values=np.array([1.0, 2.0, -np.inf])), ValueError, "value at position 2 is infinite"),
    (dict(values=[D("NaN")]), ValueError, "value at position 0 is NaN"),
    (dict(values=[D("sNaN")]), ValueError, "value at position 0 is NaN"),
    (dict(values=[1, D("-Infinity")]), ValueError, "value at position 1 is infinite"),
    (dict(values=[1.0, 1e30], decimals=2), ValueError, "value at position 1 does not fit 96 bits at 2 decimals"),
    (dict(values=[8e28]), ValueError, "value at position 0 does not fit 96 bits at 0 decimals"),
    (dict(values=[1e300]), ValueError, "value at position 0 does not fit 96 bits at 0 decimals"),
    (dict(values=[2 ** 96]), ValueError, "value at position 0 does not fit 96 bits at 0 decimals"),
    (dict(values=[1, 10 ** 5000]), ValueError, "value at position 1 does not fit 96 bits at 0 decimals"),
    (dict(values=[10 ** 11], decimals=18), ValueError, "value at position 0 does not fit 96 bits at 18 decimals"),
    (dict(values=np.array([2 ** 63 - 1]), decimals=10), ValueError,
     "value at position 0 does not fit 96 bits at 10 decimals"),
    (dict(values=[D("1e999999999")]), ValueError, "value at position 0 does not fit 96 bits at 0 decimals"),
    (dict(values=[D("79228162514264337593543950335.5")]), ValueError,
     "value at position 0 does not fit 96 bits at 0 decimals"),
    (dict(values=[1, "2"]), TypeError, "value at position 1 is a 'str', not an int, float or Decimal"),
    (dict(values=[None]), TypeError, "value at position 0 is a 'NoneType', not an int, float or Decimal"),
    (dict(values=[True]), TypeError, "value at position 0 is a 'bool', not an int, float or Decimal"),
    (dict(values=[[1], 2], timestamps=[T0, T0 + 1]), TypeError, "value at position 0 is a 'list', not an int, float or Decimal"),
    (dict(values=np.array([True])), TypeError, "values must be int, float or Decimal, not an array of bool"),
    (dict(values=np.array(["1.5"])), TypeError, "values must be int, float or Decimal, not an array of <U3"),
    (dict(values=np.array([[1.0]])), ValueError, "values must be one-dimensional, not of 2 dimensions"),
    (dict(values=5), ValueError, "values must be one-dimensional, not of 0 dimensions"),
    (dict(values=[1], timestamps=[T0, T0 + 1]), ValueError, "timestamps and values differ in length: 2 and 1"),
    (dict(timestamps=np.array([[T0]])), ValueError, "timestamps must be one-dimensional, not of 2 dimensions"),
    (dict(timestamps=np.array(["2024-01-01", "NaT"], dtype="datetime64[s]"), values=[1, 2]), ValueError,
     "timestamp at position 1 is NaT"),
    (dict(timestamps=np.array([T0 * 1000, T0 * 1000 + 1500], dtype="datetime64[ms]"), values=[1, 2]), ValueError,
     "timestamp at position 1 has a fraction of a second"),
    (dict(timestamps=[-1]), ValueError, "timestamp at position 0 is outside the uint32 range of epoch seconds "
                                        "(1970-01-01 to 2106-02-07T06:28:15)"),
    (dict(timestamps=[1, 2 ** 32], values=[1, 2]), ValueError,
     "timestamp at position 1 is outside the uint32 range of epoch seconds (1970-01-01 to 2106-02-07T06:28:15)"),
    (dict(timestamps=np.array([2 ** 64 - 1], dtype=np.uint64)), ValueError,
     "timestamp at position 0 is outside the uint32 range of epoch seconds (1970-01-01 to 2106-02-07T06:28:15)"),
    (dict(timestamps=np.array(["2106-02-07T06:28:16"], dtype="datetime64[s]")), ValueError,
     "timestamp at position 0 is outside the uint32 range of epoch seconds (1970-01-01 to 2106-02-07T06:28:15)"),
    (dict(timestamps=np.array(["1969-12"], dtype="datetime64[M]")), ValueError,
     "timestamp at position 0 is outside the uint32 range of epoch seconds (1970-01-01 to 2106-02-07T06:28:15)"),
    (dict(timestamps=np.array(["2107"], dtype="datetime64[Y]")), ValueError,
     "timestamp at position 0 is outside the uint32 range of epoch seconds (1970-01-01 to 2106-02-07T06:28:15)"),
    (dict(timestamps=np.array([2 ** 62], dtype="datetime64[W]")), ValueError,
     "timestamp at position 0 is outside the uint32 range of epoch seconds (1970-01-01 to 2106-02-07T06:28:15)"),
    (dict(timestamps=[T0, T0 + 5, T0 + 5], values=[1, 2, 3]), ValueError,
     f"timestamps must be strictly increasing: position 2 ({T0 + 5}) does not follow position 1 ({T0 + 5})"),
    (dict(timestamps=[T0, T0 - 1], values=[1, 2]), ValueError,
     f"timestamps must be strictly increasing: position 1 ({T0 - 1}) does not follow position 0 ({T0})"),
    (dict(timestamps=np.array([1.0])), TypeError,
     "timestamps must be datetime64 values, a pandas DatetimeIndex or integer epoch seconds, not an array of float64"),
    (dict(timestamps=[dt.datetime(2024, 1, 1)]), TypeError,
     "timestamps must be datetime64 values, a pandas DatetimeIndex or integer epoch seconds, not an array of object"),
    (dict(timestamps=np.array([], dtype="datetime64"), values=[]), TypeError,
     "timestamps of dtype datetime64 have no unit of time"),
    (dict(timestamps=None), TypeError,
     "timestamps are needed unless values is a pandas Series with a DatetimeIndex"),
    (dict(decimals=29), ValueError, "decimals must be between 0 and 28, not 29"),
    (dict(decimals=-1), ValueError, "decimals must be between 0 and 28, not -1"),
    (dict(decimals=2 ** 64), ValueError, f"decimals must be between 0 and 28, not {2 ** 64}"),
    (dict(decimals=2.0), TypeError, "argument 'decimals': 'float' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("arguments,error,message", ERRORS)
def test_errors_name_the_position(arguments, error, message):
    # What an entry leaves out is made to fit what it gives.
    call = {"decimals": 0, **arguments}
    if "values" not in call:
        stamps = call.get("timestamps")
        call["values"] = [1.0] * (1 if stamps is None else np.size(stamps))
    if "timestamps" not in call:
        call["timestamps"] = times(np.size(call["values"]))
    with pytest.raises(error) as raised:
        tarnel.to_timeseries(**call)
    assert str(raised.value) == message


def test_errors_of_timestamps_come_before_those_of_values():
    with pytest.raises(ValueError, match="timestamp at position 1 is outside"):
        tarnel.to_timeseries([1, "x"], 0, [1, -1])


def test_decimals_count_accepts_integer_index_objects():
    assert tarnel.to_timeseries([1.5], np.uint8(3), [T0])[2] == 3


def half_even(value, decimals):
    """The reference: Python's own exact decimal arithmetic."""
    context = decimal.Context(prec=10_000, rounding=decimal.ROUND_HALF_EVEN)
    return int(context.to_integral_value(context.scaleb(D(value), decimals)))


def test_exact_inputs_match_decimal_arithmetic_and_agree_across_forms():
    rng = random.Random(2024)
    for _ in range(3000):
        decimals = rng.randint(0, 28)
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 40)))
        exponent = rng.randint(-45, 10)
        value = D(f"{rng.choice('+-')}{digits}E{exponent}")
        expected = half_even(value, decimals)
        if abs(expected) >= 2 ** 96:
            with pytest.raises(ValueError, match="does not fit 96 bits"):
                convert([value], decimals)
            continue
        assert [int(x) for x in convert([value], decimals)[1]] == [expected], (value, decimals)
        if value == value.to_integral_value():
            # The same number as a Python int, and in an int64 array when it fits.
            as_int = int(value)
            assert [int(x) for x in convert([as_int], decimals)[1]] == [expected]
            if -2 ** 63 <= as_int < 2 ** 63:
                assert [int(x) for x in convert(np.array([as_int]), decimals)[1]] == [expected]


def test_floats_of_few_digits_convert_as_their_decimal_text():
    rng = random.Random(7)
    for _ in range(3000):
        text = f"{rng.randint(-10 ** 9, 10 ** 9)}e-{rng.randint(0, 9)}"
        decimals = rng.randint(0, 12)
        expected = half_even(text, decimals)
        assert [int(x) for x in convert(np.array([float(text)]), decimals)[1]] == [expected], (text, decimals)
        assert [int(x) for x in convert([float(text)], decimals)[1]] == [expected]


def series_data(values, decimals, start=T0):
    return {KEY: tarnel.to_timeseries(values, decimals, times(len(values), start=start))}


@pytest.mark.parametrize("program", ["mean of pool.dex_spot between t=t-days(7) and t",
                                     "last_value of pool.dex_spot between t=t-days(7) and t",
                                     "volatility of pool.dex_spot between t=t-days(30) and t",
                                     "pool.dex_spot"])
def test_eval_reads_the_result_as_it_reads_the_hand_built_tuple(program):
    rng = np.random.default_rng(3)
    n = 24 * 20
    cents = rng.integers(150_000, 250_000, n)
    start = int(NOW.timestamp()) - 3600 * (n - 1)
    by_hand = {KEY: (times(n, start=start), cents.astype(np.int64), 2)}
    from_floats = series_data(cents / 100.0, 2, start=start)
    # 18 decimals: the object form of Python integers.
    by_hand_big = {KEY: (times(n, start=start), np.array([int(c) * 10 ** 16 for c in cents], dtype=object), 18)}
    from_decimals = series_data([D(int(c)).scaleb(-2) for c in cents], 18, start=start)
    assert from_floats[KEY][1].tolist() == by_hand[KEY][1].tolist()
    assert from_decimals[KEY][1].dtype == object
    assert evaluate(program, from_floats) == evaluate(program, by_hand)
    assert evaluate(program, from_decimals) == evaluate(program, by_hand_big) == evaluate(program, by_hand)


def test_pandas_series_with_datetime_index():
    pd = pytest.importorskip("pandas")
    index = pd.date_range("2024-01-01", periods=3, freq="H")
    assert_tuple(tarnel.to_timeseries(pd.Series([1.5, 2.25, 3.0], index=index), 2),
                 [T0, T0 + 3600, T0 + 7200], [150, 225, 300], 2)
    aware = pd.date_range("2024-01-01 01:00", periods=2, freq="D", tz="Europe/Paris")
    assert_tuple(tarnel.to_timeseries(pd.Series([D("1.5"), 2], index=aware), 1), [T0, T0 + 86400], [15, 20], 1)
    assert_tuple(tarnel.to_timeseries([7, 8], 0, aware), [T0, T0 + 86400], [7, 8], 0)
    with pytest.raises(TypeError) as raised:
        tarnel.to_timeseries(pd.Series([1.0, 2.0]), 2)
    assert str(raised.value) == "the index of a Series must hold datetimes, not int64"
    with pytest.raises(TypeError) as raised:
        tarnel.to_timeseries(pd.Series([1.0], index=index[:1]), 2, [T0])
    assert str(raised.value) == "timestamps must be None when values is a pandas Series: its index holds them"
    with pytest.raises(ValueError) as raised:
        tarnel.to_timeseries(pd.Series([1.0, np.nan], index=index[:2]), 2)
    assert str(raised.value) == "value at position 1 is NaN"
    with pytest.raises(TypeError) as raised:
        tarnel.to_timeseries(pd.Series([1, None], index=index[:2], dtype="Int64"), 2)
    assert str(raised.value) == "value at position 1 is a 'NAType', not an int, float or Decimal"


class MalformedDecimal(D):
    """A Decimal subclass whose parts are not a Decimal's."""

    def __new__(cls, parts):
        self = super().__new__(cls, 1)
        self.parts = parts
        return self

    def as_tuple(self):
        return self.parts


@pytest.mark.parametrize("parts,error,message", [
    ((0, (1, 12), 0), TypeError, "value at position 0 has a digit 12"),
    ((0, (-1,), 0), TypeError, "value at position 0 has a digit -1"),
    ((0, 5, 0), TypeError, "'int' object is not iterable"),
    ((0, (1,)), IndexError, "tuple index out of range"),
    ((0, (1,), 10 ** 30), ValueError, "value at position 0 does not fit 96 bits at 0 decimals"),
    ((1, (1,), -(10 ** 30)), None, 0),
])
def test_decimal_subclasses_with_odd_parts_get_errors(parts, error, message):
    if error is None:
        assert convert([MalformedDecimal(parts)], 0)[1].tolist() == [message]
        return
    with pytest.raises(error) as raised:
        convert([MalformedDecimal(parts)], 0)
    assert str(raised.value) == message


class Loud(int):
    def __str__(self):
        return "not digits"


def test_int_subclasses_convert_by_value():
    assert convert([Loud(2 ** 70), Loud(-5)], 1)[1].tolist() == [2 ** 70 * 10, -50]


class SeriesLike:
    """What the function asks of a Series: an index that is data, and to_numpy."""

    def __init__(self, values, index):
        self.index = index
        self._values = values

    def to_numpy(self):
        return np.asarray(self._values)


def test_series_are_recognised_by_what_they_offer():
    index = np.array(["2024-01-01T00", "2024-01-01T01"], dtype="datetime64[h]")
    assert_tuple(tarnel.to_timeseries(SeriesLike([1.0, 2.0], index), 1), [T0, T0 + 3600], [10, 20], 1)


def test_works_without_pandas_and_never_imports_it():
    code = (
        "import sys\n"
        "sys.modules['pandas'] = None  # import pandas now fails\n"
        "import numpy as np, tarnel\n"
        "t, v, d = tarnel.to_timeseries([1.5, 2.5], 1, np.array(['2024-01-01', '2024-01-02'], dtype='datetime64[D]'))\n"
        "assert t.tolist() == [1704067200, 1704153600] and v.tolist() == [15, 25] and d == 1\n"
        "del sys.modules['pandas']\n"
        "tarnel.to_timeseries([1], 0, [1])\n"
        "assert 'pandas' not in sys.modules\n"
        "print('ok')\n")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(tarnel.__file__), env.get("PYTHONPATH")] if p)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, timeout=60)
    assert out.returncode == 0, out.stderr.decode()
    assert out.stdout == b"ok\n"


def test_eval_still_refuses_what_to_timeseries_accepts():
    with pytest.raises(tarnel.InvalidDatatypeError):
        evaluate("mean of pool.dex_spot between t=t-days(7) and t",
                 {KEY: (times(2).astype(np.int64), np.array([1.0, 2.0]), 0)})
