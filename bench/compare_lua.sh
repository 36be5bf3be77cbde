#!/usr/bin/env bash
# Runs the same programs in qorl (through `qorl run`, output to /dev/null)
# and in lua5.4 written as Lua is written (locals, not globals), and prints
# each pair of times and their ratio (qorl / lua):
#   fib     recursive fib(30)
#   locals  an arithmetic loop of 10,000,000 passes over two local variables
#   walk    1,000,000 dialogue lines, each interpolating a number
# Times are the medians of five runs, qorl and Lua alternating.
#   bench/compare_lua.sh [path/to/qorl]
set -euo pipefail
qorl=${1:-build/release/tools/qorl/qorl}
runs=${RUNS:-5}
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

# Wall-clock milliseconds of one run.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-8s %10s %10s %8s\n' program qorl_ms lua_ms ratio
for name in fib locals walk; do
  qs=() ls=()
  for _ in $(seq "$runs"); do
    qs+=("$(ms "$qorl" run "$work/$name.qorl")")
    ls+=("$(ms lua5.4 "$work/$name.lua")")
  done
  q=$(printf '%s\n' "${qs[@]}" | median)
  l=$(printf '%s\n' "${ls[@]}" | median)
  ratio=$(awk -v q="$q" -v l="$l" 'BEGIN { if (l == 0) l = 1; printf "%.2f", q / l }')
  printf '%-8s %10s %10s %8s\n' "$name" "$q" "$l" "$ratio"
done
