#!/usr/bin/env bash
# Runs the same programs in qorl (through `qorl run`, output to /dev/null)
# and in lua5.4 written as Lua is written (locals, not globals), and prints
# each pair of times and their ratio (qorl / lua):
#   fib     recursive fib(30)
#   locals  an arithmetic loop of 10,000,000 passes over two local variables
#   walk    1,000,000 dialogue lines, each interpolating a number
# Times are CPU milliseconds (user + system), the medians of RUNS rounds
# (default 31) in which qorl and Lua alternate, each going first in every
# other round; on a shared machine single runs swing widely, so keep RUNS
# high and pin both sides alike (e.g. `taskset -c 2-7 bench/compare_lua.sh`).
# WALL=1 adds wall-clock medians of as many extra runs; PROGRAMS picks some.
#   bench/compare_lua.sh [path/to/qorl]
set -euo pipefail
qorl=${1:-build/release/tools/qorl/qorl}
runs=${RUNS:-31}
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/fib.qorl" <<'Q'
var result = 0
fn fib |n| {
  if n < 2 {
    return n
  }
  return fib(n - 1) + fib(n - 2)
}
=== main {
  result = fib(30)
  :: "{result}"
}
Q
cat > "$work/fib.lua" <<'L'
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
print(fib(30))
L
cat > "$work/locals.qorl" <<'Q'
=== main {
  var s = 0
  var i = 0
  while i < 10000000 {
    s = (s + i % 7) % 1000
    i = i + 1
  }
  :: "{s}"
}
Q
cat > "$work/locals.lua" <<'L'
local s, i = 0, 0
while i < 10000000 do
  s = (s + i % 7) % 1000
  i = i + 1
end
print(s)
L
cat > "$work/walk.qorl" <<'Q'
=== main {
  var n = 0
  while n < 1000000 {
    n = n + 1
    :Narrator: "Line {n} of the walk" #beat
  }
}
Q
cat > "$work/walk.lua" <<'L'
local write = io.write
local n = 0
while n < 1000000 do
  n = n + 1
  write("Narrator: Line ", n, " of the walk #beat\n")
end
L

# CPU milliseconds (user + system) of one run, from bash's own `time`.
cpu_ms() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, p, " "); printf "%d", (p[1] + p[2]) * 1000 + 0.5 }'
}
# Wall-clock milliseconds of one run.
wall_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v q="$1" -v l="$2" 'BEGIN { if (l == 0) l = 1; printf "%.2f", q / l }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $runs alternating rounds; medians"
printf '%-8s %10s %10s %8s %10s %10s %8s\n' program qorl_cpu lua_cpu ratio qorl_wall lua_wall ratio
for name in ${PROGRAMS:-fib locals walk}; do
  qc=() lc=() qw=() lw=()
  for round in $(seq "$runs"); do
    # Alternate which side goes first, so neither always runs on a warm cache.
    if (( round % 2 )); then
      qc+=("$(cpu_ms "$qorl" run "$work/$name.qorl")"); lc+=("$(cpu_ms lua5.4 "$work/$name.lua")")
    else
      lc+=("$(cpu_ms lua5.4 "$work/$name.lua")"); qc+=("$(cpu_ms "$qorl" run "$work/$name.qorl")")
    fi
  done
  if [[ -n ${WALL:-} ]]; then
    for _ in $(seq "$runs"); do
      qw+=("$(wall_ms "$qorl" run "$work/$name.qorl")")
      lw+=("$(wall_ms lua5.4 "$work/$name.lua")")
    done
  fi
  q=$(printf '%s\n' "${qc[@]}" | median)
  l=$(printf '%s\n' "${lc[@]}" | median)
  if [[ -n ${WALL:-} ]]; then
    qwm=$(printf '%s\n' "${qw[@]}" | median); lwm=$(printf '%s\n' "${lw[@]}" | median)
    printf '%-8s %10s %10s %8s %10s %10s %8s\n' "$name" "$q" "$l" "$(ratio "$q" "$l")" "$qwm" "$lwm" "$(ratio "$qwm" "$lwm")"
  else
    printf '%-8s %10s %10s %8s %10s %10s %8s\n' "$name" "$q" "$l" "$(ratio "$q" "$l")" - - -
  fi
done
