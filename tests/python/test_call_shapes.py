"""Every method and constructor with named parameters takes its values by position or by keyword, as
Python code calls them, and a call that does not fit fails with one line in CPython's own words."""
import datetime as dt
import decimal

import pytest

import tarnel
from support import NOW, START, parameters, sealed, series

PROTOCOL_JSON = """{"name": "MyDex", "components": ["Whitelist<Token>"],
    "protocol_metrics": [{"name": "Spot", "doc": "", "symbol": "spot"}], "agent_metrics": []}"""
PROTOCOL_YAML = ("name: MyDex\ncomponents:\n  - Whitelist<Token>\nprotocol_metrics:\n"
                 "  - {name: Spot, doc: '', symbol: spot}\nagent_metrics: []\n")
DATA = {"pool.dex_spot": series([10, 20, 30], 1)}
PICKLED = tarnel.Expression("pool.dex_spot * 2", sealed()).__getstate__()


class Call:
    """One callable: `make()` gives (owner, function, valid values in parameter order); `outcome(owner,
    returned)` is what a call must produce, compared across call shapes."""

    def __init__(self, name, params, required, make, outcome=lambda owner, returned: returned):
        self.name, self.params, self.required, self.make, self.outcome = name, params, required, make, outcome

    def __repr__(self):
        return self.name


def program(cls, text):
    return lambda: cls(text, sealed())


def method(factory, name, *values):
    def make():
        owner = factory()
        return owner, getattr(owner, name), list(values)
    return make


def sealed_json(owner, returned):
    return owner.seal().to_json()


def parameters_method(name, *values):
    return method(parameters, name, *values)


S = sealed()
EXPRESSION = program(tarnel.Expression, "pool.dex_spot * 2")
CONDITION = program(tarnel.Condition, "pool.dex_spot > 2")

CALLS = [
    Call("eval", ["parameters", "timeseries", "last_update_time", "current_time"], 4,
         method(EXPRESSION, "eval", S, DATA, None, NOW)),
    Call("eval", ["parameters", "timeseries", "last_update_time", "current_time"], 4,
         method(CONDITION, "eval", S, DATA, START, NOW)),
    Call("expected_data", ["parameters"], 1, method(EXPRESSION, "expected_data", S)),
    Call("expected_time_range", ["parameters"], 1,
         method(program(tarnel.Condition, "mean of pool.dex_spot between t=t-days(1) and t > 0"),
                "expected_time_range", S)),
    Call("get_syntax_tree", ["input", "parameters"], 2,
         lambda: (None, tarnel.Expression.get_syntax_tree, ["pool.dex_spot + 1", S])),
    Call("get_syntax_tree", ["input", "parameters"], 2,
         method(CONDITION, "get_syntax_tree", "pool.dex_spot > 1", S)),
    Call("__setstate__", ["state"], 1, method(tarnel.Expression, "__setstate__", PICKLED),
         lambda owner, returned: (returned, str(owner))),
    Call("__setstate__", ["state"], 1, method(tarnel.SealedParameters, "__setstate__", S.__getstate__()),
         lambda owner, returned: (returned, owner.to_json())),
    Call("from_json", ["data"], 1, lambda: (None, tarnel.SealedParameters.from_json, [S.to_json()]),
         lambda owner, returned: returned.to_json()),
    Call("Parameters", ["start_date"], 1, lambda: (None, tarnel.Parameters, [START]),
         lambda owner, returned: returned.seal().to_json()),
    Call("add_protocol_json", ["config", "name", "parameters"], 3,
         parameters_method("add_protocol_json", PROTOCOL_JSON, "dex", ['["WETH"]']), sealed_json),
    Call("add_protocol_yaml", ["config", "name", "parameters"], 3,
         parameters_method("add_protocol_yaml", PROTOCOL_YAML, "dex", ["[WETH]"]), sealed_json),
    Call("add_uniswap_v2_protocol", ["name", "token0", "token1", "address"], 3,
         parameters_method("add_uniswap_v2_protocol", "pair", "WETH", "DAI", None), sealed_json),
    Call("add_uniswap_v3_protocol", ["name", "token0", "token1", "address"], 3,
         parameters_method("add_uniswap_v3_protocol", "pool3", "WETH", "DAI", "0xabc"), sealed_json),
    Call("add_compound_v2_protocol", ["tokens"], 1,
         parameters_method("add_compound_v2_protocol", [("USDC", None)]), sealed_json),
    Call("add_aave_v3_protocol", ["tokens"], 1,
         parameters_method("add_aave_v3_protocol", [("USDC", None), ("WETH", "0x1")]), sealed_json),
    Call("add_curve_stable_protocol", ["name", "tokens", "address"], 2,
         parameters_method("add_curve_stable_protocol", "stable", ["USDC", "DAI"], None), sealed_json),
    Call("add_curve_crypto_protocol", ["name", "tokens", "address"], 2,
         parameters_method("add_curve_crypto_protocol", "crypto", ["USDC", "WETH"], None), sealed_json),
    Call("add_common", ["tokens"], 1, parameters_method("add_common", ["DAI"]), sealed_json),
    Call("add_agents", ["agents"], 1, parameters_method("add_agents", ["alice", "carol"]), sealed_json),
    Call("add_agent_variables", ["agent_name", "variables"], 2,
         parameters_method("add_agent_variables", "bot", ["size"]), sealed_json),
    Call("add_custom_function", ["function"], 1,
         parameters_method("add_custom_function", "function twice(x) { return x * 2 }"), sealed_json),
]


def shapes(call):
    """(id, positional values' indices, keyword parameter indices) of the calls that must succeed."""
    n, r = len(call.params), call.required
    out = [("positional", list(range(n)), []),
           ("keywords", [], list(range(n))),
           ("keywords_reversed", [], list(reversed(range(n)))),
           ("mixed", [0], list(range(1, n)))]
    if r < n:
        out += [("required_only", list(range(r)), []), ("required_by_keyword", [], list(range(r)))]
    return out


def run(call, positional, keywords):
    owner, function, values = call.make()
    returned = function(*[values[i] for i in positional], **{call.params[i]: values[i] for i in keywords})
    return call.outcome(owner, returned)


def cases(table):
    return [pytest.param(c, id=f"{c.name}-{i}") for i, c in enumerate(table)]


@pytest.mark.parametrize("call", cases(CALLS))
def test_every_fitting_call_shape_gives_the_positional_result(call):
    expected = run(call, range(len(call.params)), [])
    for name, positional, keywords in shapes(call):
        assert run(call, positional, keywords) == expected, name


def wrong_calls(call):
    """(id, args, kwargs, message) of calls that must fail, from the valid values `v`."""
    f, n, r, p = call.name, len(call.params), call.required, call.params
    took = (f"{n} positional argument{'' if n == 1 else 's'}" if r == n
            else f"from {r} to {n} positional arguments")
    out = [
        ("one_too_many", lambda v: (v + [1], {}), f"{f}() takes {took} but {n + 1} were given"),
        ("unknown_keyword", lambda v: (v, {"foo": 1}), f"{f}() got an unexpected keyword argument 'foo'"),
        ("unknown_keyword_first", lambda v: ([], {"nothing": 1, **dict(zip(p, v))}),
         f"{f}() got an unexpected keyword argument 'nothing'"),
        ("duplicated", lambda v: (v[:1], {p[0]: v[0]}), f"{f}() got multiple values for argument '{p[0]}'"),
        ("duplicated_last", lambda v: (v, {p[-1]: v[-1]}), f"{f}() got multiple values for argument '{p[-1]}'"),
        ("no_values", lambda v: ([], {}), f"{f}() missing required argument '{p[0]}' (pos 1)"),
        # Too many positional values is reported before an unknown keyword.
        ("too_many_and_unknown", lambda v: (v + [1, 2], {"foo": 1}), f"{f}() takes {took} but {n + 2} were given"),
    ]
    for i in range(r):
        out.append((f"missing_{p[i]}",
                    lambda v, i=i: ([], {p[j]: v[j] for j in range(n) if j != i}),
                    f"{f}() missing required argument '{p[i]}' (pos {i + 1})"))
    if n == 1:
        out.append(("two_values", lambda v: (v * 2, {}), f"{f}() takes 1 positional argument but 2 were given"))
    return out


WRONG = [pytest.param(call, args, message, id=f"{call.name}-{i}-{name}")
         for i, call in enumerate(CALLS) for name, args, message in wrong_calls(call)]


@pytest.mark.parametrize("call,shape,message", WRONG)
def test_a_call_that_does_not_fit_fails_with_one_line(call, shape, message):
    owner, function, values = call.make()
    before = call.outcome(owner, None) if owner is not None and call.outcome is sealed_json else None
    args, kwargs = shape(list(values))
    with pytest.raises(TypeError) as info:
        function(*args, **kwargs)
    assert str(info.value) == message
    # Nothing was done.
    if before is not None:
        assert call.outcome(owner, None) == before


@pytest.mark.parametrize("function,message", [
    (lambda: tarnel.Parameters(START).seal(1), "seal() takes 0 positional arguments but 1 was given"),
    (lambda: tarnel.Parameters(START).seal(x=1), "seal() got an unexpected keyword argument 'x'"),
    (lambda: S.to_json(S), "to_json() takes 0 positional arguments but 1 was given"),
    (lambda: S.__getstate__(1, 2), "__getstate__() takes 0 positional arguments but 2 were given"),
    (lambda: tarnel.Expression().__getstate__(protocol=2), "__getstate__() got an unexpected keyword argument "
                                                           "'protocol'"),
    (lambda: tarnel.SealedParameters(1), "SealedParameters() takes 0 positional arguments but 1 was given"),
    (lambda: tarnel.SealedParameters(internal=None), "SealedParameters() got an unexpected keyword argument "
                                                     "'internal'"),
    (lambda: tarnel.Parameters(), "Parameters() missing required argument 'start_date' (pos 1)"),
    (lambda: tarnel.Parameters(START, START), "Parameters() takes 1 positional argument but 2 were given"),
    (lambda: tarnel.Parameters(START, start_date=START), "Parameters() got multiple values for argument "
                                                         "'start_date'"),
    (lambda: tarnel.Parameters(start=START), "Parameters() got an unexpected keyword argument 'start'"),
    # More values than the forwarding keeps on the stack.
    (lambda: tarnel.Parameters(START).add_uniswap_v2_protocol(*"abcdefghij", k=1, m=2),
     "add_uniswap_v2_protocol() takes from 3 to 4 positional arguments but 10 were given"),
    (lambda: tarnel.Parameters(START).add_uniswap_v2_protocol(**{c: "x" for c in "abcdefghijkl"}),
     "add_uniswap_v2_protocol() got an unexpected keyword argument 'a'"),
    # Constructors of programs take positional values only.
    (lambda: tarnel.Expression(input="1", parameters=S), "Expression() takes no keyword arguments"),
    (lambda: tarnel.Condition("1 < 2", parameters=S), "Condition() takes no keyword arguments"),
    (lambda: tarnel.Expression("1"), "Invalid args"),
    (lambda: tarnel.Condition("1 < 2", S, S), "Invalid args"),
])
def test_calls_without_named_parameters(function, message):
    with pytest.raises(TypeError) as info:
        function()
    assert str(info.value) == message


def test_keywords_that_are_not_interned_strings_are_matched_by_value():
    e = tarnel.Expression("pool.dex_spot * 2", S)
    name = "".join(["current", "_time"])  # a new string object, not the interned name
    kwargs = {name: NOW, "parameters": S, "timeseries": DATA, "last_update_time": None}
    assert e.eval(**kwargs) == decimal.Decimal("6.0")

    class Name(str):
        pass

    kwargs = {Name("current_time"): NOW, "parameters": S, "timeseries": DATA, "last_update_time": None}
    assert e.eval(**kwargs) == decimal.Decimal("6.0")


@pytest.mark.parametrize("kwargs,message", [
    ({"last_update_time": None, "current_time": dt.datetime(2024, 2, 1)},
     "argument 'current_time': expected a datetime with non-None tzinfo"),
    ({"last_update_time": 0, "current_time": NOW}, "argument 'last_update_time': "
                                                   "'int' object cannot be converted to 'PyDateTime'"),
])
def test_conversion_errors_by_keyword_name_the_argument(kwargs, message):
    with pytest.raises(TypeError) as info:
        tarnel.Expression("1", S).eval(parameters=S, timeseries={}, **kwargs)
    assert str(info.value) == message


def test_eval_by_keyword_keeps_argument_checks_in_parameter_order():
    # Conversion follows parameter order whatever order the keywords come in.
    with pytest.raises(TypeError, match="^argument 'parameters': "):
        tarnel.Expression("1", S).eval(current_time=None, last_update_time=0, timeseries=[], parameters=1)
