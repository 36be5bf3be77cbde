#!/usr/bin/env python3
"""Compares the end-to-end compile speed of `qorl check` (load, lex, parse,
compile) with `luac5.4 -p` (Lua's own compiler, parse only, no output) on a
generated story and a Lua file of the same shape, written as Lua is written
(each bough a function of a module table, its variables locals).

Shape, per bough (5,000 of them, about 180,000 lines in all): ten dialogue
lines, ten variables with arithmetic, ten if/else with an interpolated line in
each branch, and a fork with two choices diverting onwards.

Usage: bench/compile_vs_luac.py [QORL_BINARY]   (default build/release/tools/qorl/qorl)
Runs both side by side, alternating, and prints the medians and the ratio of
the times (qorl / luac).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BOUGHS = 5_000
RUNS = int(os.environ.get("RUNS", "7"))


def qorl_bough(n: int) -> str:
    out = [f"=== b{n} {{\n"]
    for k in range(10):
        out.append(f"    :Narrator: \"Line {k} of bough {n}, where the road bends.\" #travel\n")
    out.append(f"    var a0 = {n % 7} + 1\n")
    for k in range(1, 10):
        out.append(f"    var a{k} = a{k - 1} * 2 + {k} - a0 % 3\n")
    for k in range(10):
        out.append(f"    if a{k} > {k + 3} {{ :Mara: \"Big {{a{k}}} today\" }} else {{ :: \"Small {{a0}} again\" }}\n")
    out.append("    fork {\n")
    out.append(f"        ~ \"Onwards\" {{ => b{n + 1} }}\n")
    out.append(f"        ~ \"Stay\" {{ => b{n} }}\n")
    out.append("    }\n}\n")
    return "".join(out)


def lua_bough(n: int) -> str:
    out = [f"function M.b{n}(say, choose)\n"]
    for k in range(10):
        out.append(f"    say(\"Narrator\", \"Line {k} of bough {n}, where the road bends.\", \"travel\")\n")
    out.append(f"    local a0 = {n % 7} + 1\n")
    for k in range(1, 10):
        out.append(f"    local a{k} = a{k - 1} * 2 + {k} - a0 % 3\n")
    for k in range(10):
        out.append(f"    if a{k} > {k + 3} then say(\"Mara\", \"Big \" .. a{k} .. \" today\") "
                   f"else say(nil, \"Small \" .. a0 .. \" again\") end\n")
    out.append(f"    if choose(\"Onwards\", \"Stay\") == 1 then return M.b{n + 1}\n")
    out.append(f"    else return M.b{n} end\nend\n")
    return "".join(out)


def run(cmd: list[str]) -> float:
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{done.stderr.decode(errors='replace')[:2000]}")
    return elapsed


def main() -> None:
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    qorl = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/tools/qorl/qorl")
    luac = shutil.which("luac5.4")
    if not os.path.exists(qorl):
        sys.exit(f"no qorl binary at {qorl} (build the release preset first)")
    if luac is None:
        sys.exit("luac5.4 not found (Debian package lua5.4)")
    qorl_text = "".join(qorl_bough(n) for n in range(BOUGHS)) + f"=== b{BOUGHS} {{\n    fin\n}}\n"
    lua_text = "local M = {}\n" + "".join(lua_bough(n) for n in range(BOUGHS)) + \
        f"function M.b{BOUGHS}(say, choose)\n    return nil\nend\nreturn M\n"
    with tempfile.TemporaryDirectory(prefix="mirvel-vs-luac-") as tmp:
        qorl_file = os.path.join(tmp, "story.qorl")
        lua_file = os.path.join(tmp, "story.lua")
        with open(qorl_file, "w") as f:
            f.write(qorl_text)
        with open(lua_file, "w") as f:
            f.write(lua_text)
        t_qorl, t_lua = [], []
        for _ in range(RUNS):
            t_qorl.append(run([qorl, "check", qorl_file]))
            t_lua.append(run([luac, "-p", lua_file]))
    q, l = statistics.median(t_qorl), statistics.median(t_lua)
    print(f"qorl check : {qorl_text.count(chr(10)):7d} lines, {len(qorl_text) / 1e6:5.1f} MB, median {q * 1000:7.1f} ms")
    print(f"luac5.4 -p : {lua_text.count(chr(10)):7d} lines, {len(lua_text) / 1e6:5.1f} MB, median {l * 1000:7.1f} ms")
    print(f"ratio qorl/luac (time): {q / l:.2f}")


if __name__ == "__main__":
    main()
