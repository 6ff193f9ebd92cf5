"""Evaluations and collections that would run for ever end: a step budget
stops them with a clear error, and Ctrl-C interrupts them."""
import os
import signal
import subprocess
import sys
import time

import pytest

import tarnel
from support import NOW, parameters

BUDGET = "Evaluation exceeded its budget of 100000000 steps"

# Running to the budget takes 10^8 steps: seconds here, minutes in the build
# with the sanitizers, whose C++ tests run the same paths to a small budget.
to_the_budget = pytest.mark.not_sanitized
COLLECTION_BUDGET = "Collection of expected data exceeded its budget of 100000000 steps"


def doubling_chain(length):
    """gk calls g(k-1) twice: g40(1) asks for 2^40 calls, all accepted."""
    p = parameters()
    p.add_custom_function("function g0(x) { return x + pool.dex_spot }")
    for k in range(1, length + 1):
        p.add_custom_function(f"function g{k}(x) {{ return g{k - 1}(x) + g{k - 1}(x) }}")
    return p.seal()


def self_recursive_fib():
    """fib calling itself, which only persisted parameters can hold: it nests
    no deeper than its argument but makes ~10^12 calls for fib(60)."""
    p = parameters()
    p.add_custom_function("function half(n) { return n / 2 }")
    p.add_custom_function(
        "function fib(n) { if n < 2 { return n } else { return half(n - 1) + half(n - 2) } }")
    text = p.seal().to_json()
    assert text.count('"Call":["half",') == 2
    return tarnel.SealedParameters.from_json(text.replace('"Call":["half",', '"Call":["fib",'))


@to_the_budget
@pytest.mark.parametrize("cls, text", [(tarnel.Expression, "g40(1)"), (tarnel.Condition, "g40(1) > 0")])
def test_exponential_calls_end_with_the_budget_error(cls, text):
    s = doubling_chain(40)
    with pytest.raises(RuntimeError) as info:
        cls(text, s).eval(s, {"pool.dex_spot": 1}, None, NOW)
    assert str(info.value) == BUDGET


@to_the_budget
def test_self_recursion_from_persisted_parameters_ends_with_the_budget_error():
    s = self_recursive_fib()
    assert tarnel.Expression("fib(10)", s).eval(s, {}, None, NOW) == 55
    with pytest.raises(RuntimeError) as info:
        tarnel.Expression("fib(60)", s).eval(s, {}, None, NOW)
    assert str(info.value) == BUDGET


@to_the_budget
@pytest.mark.parametrize("call", ["expected_data", "expected_time_range"])
def test_collection_past_the_call_depth_ends_with_the_budget_error(call):
    # Past 64 nested calls the bodies are cut short and walked again at every
    # call; within the depth each body is walked once.
    s = doubling_chain(100)
    assert tarnel.Expression("g60(1)", s).expected_data(s) == {"pool.dex_spot": False}
    with pytest.raises(RuntimeError) as info:
        getattr(tarnel.Expression("g100(1)", s), call)(s)
    assert str(info.value) == COLLECTION_BUDGET


@to_the_budget
def test_replay_steps_and_field_reading_end_with_the_budget_error():
    s = doubling_chain(100)
    data = {"pool.dex_spot": 1}
    with pytest.raises(RuntimeError) as info:
        tarnel.Expression("g40(1)", s).replay(s, data, None, [NOW])
    assert str(info.value).startswith("Replay step 0 at ")
    assert str(info.value).endswith(": " + BUDGET)
    # Reading which fields a replay needs walks the calls like a collection.
    with pytest.raises(RuntimeError) as info:
        tarnel.Condition("g100(1) > 0", s).replay(s, data, None, [NOW])
    assert str(info.value) == COLLECTION_BUDGET


CHILD = r"""
import sys
sys.path.insert(0, sys.argv[2])
import tarnel
from support import NOW, parameters
from test_budget import doubling_chain

mode = sys.argv[1]
s = doubling_chain(100)
data = {"pool.dex_spot": 1}
program = tarnel.Expression("g40(1)" if mode in ("eval", "replay") else "g100(1)", s)
try:
    # Inside the try: a signal that comes at once still lands in the handler.
    print("ready", flush=True)
    if mode == "eval":
        program.eval(s, data, None, NOW)
    elif mode.startswith("replay"):
        program.replay(s, data, None, [NOW])
    else:
        program.expected_data(s)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    # Still usable afterwards.
    print(tarnel.Expression("g1(1)", s).eval(s, {"pool.dex_spot": 1}, None, NOW), flush=True)
except RuntimeError as e:
    print("finished:", e, flush=True)
"""


# "replay" steps with the interpreter lock released; "replay_fields" is stuck
# reading which fields the program needs.
@pytest.mark.parametrize("mode", ["eval", "expected_data", "replay", "replay_fields"])
def test_ctrl_c_interrupts_a_long_walk(mode):
    # The walk would take seconds before its budget ends; the signal comes
    # once it has started, and the process must answer it with
    # KeyboardInterrupt rather than run to the budget.
    here = os.path.dirname(os.path.abspath(__file__))
    child = subprocess.Popen([sys.executable, "-c", CHILD, mode, here], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ.copy())
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)  # lets the walk start; the walk takes far longer
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert out == "interrupted\n4\n", err
