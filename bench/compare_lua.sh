#!/usr/bin/env bash
# Runs the same programs in qorl (through `qorl run`) and in lua5.4 and prints
# each pair of times and their ratio (qorl / lua).
#   bench/compare_lua.sh [path/to/qorl]
set -euo pipefail
qorl=${1:-build/release/tools/qorl/qorl}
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
cat > "$work/loop.qorl" <<'Q'
var total = 0
var i = 0
=== main {
  while i < 5000000 {
    total = total + i * 2 % 7
    i += 1
  }
  :: "{total}"
}
Q
cat > "$work/loop.lua" <<'L'
total = 0
i = 0
while i < 5000000 do
  total = total + i * 2 % 7
  i = i + 1
end
print(total)
L

# Best of three wall-clock runs, in milliseconds.
best() {
  local best=""
  for _ in 1 2 3; do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

printf '%-8s %10s %10s %8s\n' program qorl_ms lua_ms ratio
for name in fib loop; do
  q=$(best "$qorl" run "$work/$name.qorl")
  l=$(best lua5.4 "$work/$name.lua")
  ratio=$(awk -v q="$q" -v l="$l" 'BEGIN { if (l == 0) l = 1; printf "%.2f", q / l }')
  printf '%-8s %10s %10s %8s\n' "$name" "$q" "$l" "$ratio"
done
