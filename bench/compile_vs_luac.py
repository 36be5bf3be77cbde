#!/usr/bin/env python3
"""Compares the end-to-end compile speed of `qorl check` (load, lex, parse,
compile) with `luac5.4 -p` (Lua's own compiler, parse only, no output) on
generated files of the same shape and about 100,000 lines each.

Usage: bench/compile_vs_luac.py [QORL_BINARY]   (default build/release/tools/qorl/qorl)
Prints lines per second for both and the ratio qorl / luac.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

LINES = 100_000
RUNS = 5


def qorl_chapter(n: int) -> str:
    # The same shape as bench/story_gen.h (compilable variant).
    return (
        f"var not_seen_{n} = false\n"
        f"var gold_{n} = {n % 97}\n"
        f"fn reward_{n} |a, b| {{\n"
        f"    return a * 2 + b - (a % 3) / 1.5\n"
        f"}}\n"
        f"=== chapter_{n} {{\n"
        f"    :Narrator: \"The road bends near mile {n}.\" #travel #dusk\n"
        f"    :Mara: \"You carry {{gold_{n}}} coins, friend.\" #warm\n"
        f"    gold_{n} += reward_{n}(2, gold_{n})\n"
        f"    if gold_{n} > 10 and not_seen_{n} == false {{\n"
        f"        :Mara: \"Rich today!\"\n"
        f"    }} else {{\n"
        f"        :: \"Nothing to see.\"\n"
        f"    }}\n"
        f"    const items_{n} = List{{1, 2, 3, gold_{n}}}\n"
        f"    for 1..3 |k| {{\n"
        f"        :Narrator: \"Step {{k}} of {{items_{n}[k]}}.\"\n"
        f"    }}\n"
        f"    fork^ crossroads_{n} {{\n"
        f"        ~ \"Go north\" #north {{\n"
        f"            => chapter_{n + 1}\n"
        f"        }}\n"
        f"        ~* \"Rest a while\" {{\n"
        f"            :Narrator: \"You rest.\"\n"
        f"            =>^ chapter_{n}.crossroads_{n}\n"
        f"        }}\n"
        f"        ~ \"Turn back\" => chapter_{n}\n"
        f"    }}\n"
        f"}}\n"
    )


def lua_chapter(n: int) -> str:
    # Line for line the same constructs in Lua: globals, a function, a
    # "bough" function with calls for lines, a condition, a table, a loop and
    # a three-way choice.
    return (
        f"not_seen_{n} = false\n"
        f"gold_{n} = {n % 97}\n"
        f"function reward_{n}(a, b)\n"
        f"    return a * 2 + b - (a % 3) / 1.5\n"
        f"end\n"
        f"function chapter_{n}(say, choose)\n"
        f"    say(\"Narrator\", \"The road bends near mile {n}.\", \"travel\", \"dusk\")\n"
        f"    say(\"Mara\", \"You carry \" .. gold_{n} .. \" coins, friend.\", \"warm\")\n"
        f"    gold_{n} = gold_{n} + reward_{n}(2, gold_{n})\n"
        f"    if gold_{n} > 10 and not_seen_{n} == false then\n"
        f"        say(\"Mara\", \"Rich today!\")\n"
        f"    else\n"
        f"        say(nil, \"Nothing to see.\")\n"
        f"    end\n"
        f"    local items_{n} = {{1, 2, 3, gold_{n}}}\n"
        f"    for k = 1, 3 do\n"
        f"        say(\"Narrator\", \"Step \" .. k .. \" of \" .. items_{n}[k] .. \".\")\n"
        f"    end\n"
        f"    local pick = choose(\"Go north\", \"Rest a while\", \"Turn back\")\n"
        f"    if pick == 1 then\n"
        f"        return chapter_{n + 1}\n"
        f"    elseif pick == 2 then\n"
        f"        say(\"Narrator\", \"You rest.\")\n"
        f"        return chapter_{n}\n"
        f"    else return chapter_{n}\n"
        f"    end\n"
        f"end\n"
    )


def generate(make, closing: str) -> tuple[str, int]:
    parts, lines, n = [], 0, 0
    while lines < LINES:
        text = make(n)
        parts.append(text)
        lines += text.count("\n")
        n += 1
    text = closing.format(n=n)
    parts.append(text)
    lines += text.count("\n")
    return "".join(parts), lines


def best_time(cmd: list[str]) -> float:
    best = float("inf")
    for _ in range(RUNS):
        start = time.perf_counter()
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed:\n{done.stderr.decode(errors='replace')[:2000]}")
        best = min(best, elapsed)
    return best


def main() -> None:
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    qorl = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/tools/qorl/qorl")
    luac = shutil.which("luac5.4")
    if not os.path.exists(qorl):
        sys.exit(f"no qorl binary at {qorl} (build the release preset first)")
    if luac is None:
        sys.exit("luac5.4 not found (Debian package lua5.4)")
    qorl_text, qorl_lines = generate(qorl_chapter, "=== chapter_{n} {{\n    fin\n}}\n")
    lua_text, lua_lines = generate(lua_chapter, "function chapter_{n}(say, choose)\n    return nil\nend\n")
    with tempfile.TemporaryDirectory(prefix="mirvel-vs-luac-") as tmp:
        qorl_file = os.path.join(tmp, "story.qorl")
        lua_file = os.path.join(tmp, "story.lua")
        with open(qorl_file, "w") as f:
            f.write(qorl_text)
        with open(lua_file, "w") as f:
            f.write(lua_text)
        t_qorl = best_time([qorl, "check", qorl_file])
        t_lua = best_time([luac, "-p", lua_file])
    qorl_rate = qorl_lines / t_qorl
    lua_rate = lua_lines / t_lua
    print(f"qorl check : {qorl_lines} lines in {t_qorl * 1000:8.1f} ms = {qorl_rate:12,.0f} lines/s")
    print(f"luac5.4 -p : {lua_lines} lines in {t_lua * 1000:8.1f} ms = {lua_rate:12,.0f} lines/s")
    print(f"ratio qorl/luac (lines per second): {qorl_rate / lua_rate:.2f}")


if __name__ == "__main__":
    main()
