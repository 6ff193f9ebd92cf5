"""Hostile documents, states and programs under an address-space limit.

Each case runs in its own interpreter, which sets the limit (1 GiB unless the
case asks for less) once the module is imported and the input is built. A
case either succeeds or raises MemoryError (with no text) or the call's
documented error; it never dies of a signal or shows a library's own text.
"""
import os
import subprocess
import sys

import pytest

import tarnel

# ASan reserves terabytes of address space for its shadow memory: under an
# address-space limit the sanitized module cannot even start.
pytestmark = pytest.mark.not_sanitized

PRELUDE = r"""
import datetime as dt, resource, struct, sys
import numpy as np
import tarnel

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
NOW = START + dt.timedelta(days=30)

def sealed():
    p = tarnel.Parameters(START)
    p.add_uniswap_v3_protocol("pool", "WETH", "USDC")
    return p.seal()

def with_ignored_key(state, value):
    # One more entry in the record's map, under a key no reader knows.
    assert 0x80 <= state[0] < 0x8F
    return bytes([state[0] + 1]) + state[1:] + b"\xa4junk" + value

def nil_lists(n):
    return b"\xdd" + struct.pack(">I", n) + b"\x91\xc0" * n

def limit_memory(size=1 << 30):
    resource.setrlimit(resource.RLIMIT_AS, (size, size))

def memory_in_use():
    # Address space taken so far, for cases that leave a set amount beyond it.
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) << 10

def protocol_yaml(junk):
    return "name: P\nprotocol_metrics:\n  - symbol: price\njunk:" + junk

def protocol_json(junk):
    return '{"name": "P", "protocol_metrics": [{"symbol": "price"}], "junk": ' + junk + "}"

def add_protocol(config):
    p = tarnel.Parameters(START)
    if config.startswith("{"):
        p.add_protocol_json(config, "pool", [])
    else:
        p.add_protocol_yaml(config, "pool", [])
    return len(p.seal().to_json()) > 0

def report(call):
    try:
        result = call()
    except Exception as e:
        print((type(e).__name__ + (f": {e}" if str(e) else ""))[:300])
    else:
        print("ok", result)
"""

CASES = {
    # 16 MB: a valid program plus a skipped key holding 8 million [nil].
    "expression_state_with_ignored_key": ("""
s = sealed()
e = tarnel.Expression("pool.dex_spot * 2", s)
state = with_ignored_key(e.__getstate__(), nil_lists(8_000_000))
limit_memory()
def call():
    x = tarnel.Expression()
    x.__setstate__(state)
    return x.eval(s, {"pool.dex_spot": 3}, None, NOW)
report(call)
""", {"ok 6"}),
    "sealed_state_with_ignored_key": ("""
s = sealed()
state = with_ignored_key(s.__getstate__(), nil_lists(8_000_000))
limit_memory()
def call():
    x = tarnel.SealedParameters()
    x.__setstate__(state)
    return x.to_json() == s.to_json()
report(call)
""", {"ok True"}),
    # The same 16 MB where the reader does look: the tree itself.
    "expression_state_with_huge_tree": ("""
state = b"\\x82\\xa4tree" + nil_lists(8_000_000) + b"\\xb3parameter_signature\\x07"
limit_memory()
report(lambda: tarnel.Expression().__setstate__(state))
""", {"ValueError: invalid type: sequence, expected enum NumExpr"}),
    # A list the reader does read (the arguments of a call), too long for
    # the memory left.
    "expression_state_with_huge_argument_list": ("""
state = (b"\\x82\\xa4tree\\x81\\xa4Call\\x92\\xa3max" + nil_lists(8_000_000)
         + b"\\xb3parameter_signature\\x07")
limit_memory(300 << 20)
report(lambda: tarnel.Expression().__setstate__(state))
""", {"MemoryError"}),
    # 15 MB: a protocol configuration with a skipped key holding 4 million [~].
    "yaml_protocol_with_ignored_key": ("""
config = protocol_yaml(" [" + "[~]," * 4_000_000 + "]\\n")
limit_memory()
report(lambda: add_protocol(config))
""", {"ok True"}),
    # Leaving less than the document itself: the decoder cannot even copy it.
    "yaml_protocol_beyond_the_memory_left": ("""
config = protocol_yaml(" [" + "[~]," * 4_000_000 + "]\\n")
limit_memory(memory_in_use() + len(config) // 2)
report(lambda: tarnel.Parameters(START).add_protocol_yaml(config, "pool", []))
""", {"MemoryError"}),
    # 40 MB, one entry a line (5 million [~]: the flow form of that many
    # would cross the document's element bound), in ten times its size
    # beyond what the process holds. The parser itself keeps a few bytes per
    # input byte for a block sequence.
    "yaml_protocol_of_40_mb_within_ten_times_its_size": ("""
config = protocol_yaml("\\n" + "  - [~]\\n" * 5_000_000)
limit_memory(memory_in_use() + 10 * len(config))
report(lambda: add_protocol(config))
""", {"ok True"}),
    "yaml_protocol_of_15_mb_within_six_times_its_size": ("""
config = protocol_yaml(" [" + "[~]," * 4_000_000 + "]\\n")
limit_memory(memory_in_use() + 6 * len(config))
report(lambda: add_protocol(config))
""", {"ok True"}),
    "json_protocol_with_ignored_key": ("""
config = protocol_json("[" + "[null]," * 4_000_000 + "[]]")
limit_memory()
report(lambda: add_protocol(config))
""", {"ok True"}),
    "json_protocol_of_40_mb_within_four_times_its_size": ("""
config = protocol_json("[" + "[null]," * 5_700_000 + "[]]")
limit_memory(memory_in_use() + 4 * len(config))
report(lambda: add_protocol(config))
""", {"ok True"}),
    "json_protocol_beyond_the_memory_left": ("""
config = protocol_json("[" + "[null]," * 5_700_000 + "[]]")
limit_memory(memory_in_use() + len(config) // 2)
report(lambda: add_protocol(config))
""", {"MemoryError"}),
    "sealed_state_within_four_times_its_size": ("""
s = sealed()
state = with_ignored_key(s.__getstate__(), nil_lists(8_000_000))
limit_memory(memory_in_use() + 4 * len(state))
def call():
    x = tarnel.SealedParameters()
    x.__setstate__(state)
    return x.to_json() == s.to_json()
report(call)
""", {"ok True"}),
    # 28 MB of JSON sealed parameters with a skipped key.
    "sealed_json_with_ignored_key": ("""
import json
document = json.loads(sealed().to_json())
text = json.dumps(document)[:-1] + ', "junk": [' + "[null]," * 4_000_000 + '[]]}'
limit_memory()
report(lambda: tarnel.SealedParameters.from_json(text).to_json() == sealed().to_json())
""", {"ok True"}),
    "sealed_json_beyond_the_memory_left": ("""
import json
text = sealed().to_json()[:-1] + ', "junk": [' + "[null]," * 4_000_000 + '[]]}'
limit_memory(memory_in_use() + len(text) // 2)
report(lambda: tarnel.SealedParameters.from_json(text))
""", {"MemoryError"}),
    # A program at the length bound (a call of 350 000 arguments, parsed, then
    # refused by binding), and one beyond it.
    "program_at_the_length_bound": ("""
s = sealed()
text = "max(" + "1, " * ((1 << 20) // 3 - 2) + "1)"
assert len(text) <= 1 << 20
limit_memory()
report(lambda: tarnel.Expression(text, s))
""", {"RuntimeError: Undefined function max (with 349524 arguments)", "MemoryError"}),
    "program_beyond_the_length_bound": ("""
s = sealed()
text = "1" + " " * (1 << 20)
limit_memory()
report(lambda: tarnel.Expression(text, s))
""", {"RuntimeError: program text longer than 1048576 bytes"}),
}


def run_case(body):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(tarnel.__file__), env.get("PYTHONPATH")] if p)
    return subprocess.run([sys.executable, "-c", PRELUDE + body], capture_output=True, env=env, timeout=600)


@pytest.mark.parametrize("name", list(CASES))
def test_hostile_input_under_a_memory_limit(name):
    body, allowed = CASES[name]
    out = run_case(body)
    assert out.returncode == 0, f"died with {out.returncode}: {out.stderr.decode()[-2000:]}"
    line = out.stdout.decode().strip()
    assert line in allowed
