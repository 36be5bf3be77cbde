#!/usr/bin/env bash
# bench/editor_compare when a program's window never appears: one program
# exits at once (as the program does when no display can be opened), the
# other runs on without a window. The bench must say so for each start, go
# on with the next round, and end (status 3, after its table) well within
# the bound, leaving no program running.
#
#   tests/bench/editor_compare_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source folder}

for tool in Xvfb xdotool gcc python3 pkg-config; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool (scripts/install-deps installs it)"; exit 77; }
done
# The bench's key injector links the XTest library by its path.
[ -e /usr/lib/x86_64-linux-gnu/libXtst.so.6 ] || { echo "SKIP: no libXtst (scripts/install-deps installs it)"; exit 77; }

work=$(mktemp -d /tmp/editor_compare_test.XXXXXX)
trap 'kill -9 $(cat "$work/stays.pid" 2>/dev/null) 2>/dev/null; rm -rf "$work"' EXIT

printf '#!/bin/sh\necho "no display could be opened" >&2\nexit 1\n' >"$work/exits"
printf '#!/bin/sh\necho $$ >"%s/stays.pid"\nexec sleep 600\n' "$work" >"$work/stays"
chmod +x "$work/exits" "$work/stays"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start=$SECONDS
rc=0
timeout 150 "$src/bench/editor_compare" --programs mirvel,old --mirvel "$work/exits" --old-mirvel "$work/stays" \
  --rounds 2 --window-wait 2 --only-keys >"$work/out" 2>"$work/err" || rc=$?
took=$((SECONDS - start))
echo "ended with status $rc after $took s"

[ "$rc" = 124 ] && fail "the bench did not end within 150 s"
[ "$rc" = 3 ] || fail "status $rc, not 3 (starts failed)"
# Each start said, with its round and why; the rounds went on.
for line in \
  "before the rounds: mirvel (small story) exited with status 1 before its window appeared (it said: no display could be opened); skipping its turn" \
  "round 1: mirvel (small story) exited with status 1 before its window appeared (it said: no display could be opened); skipping its turn" \
  "round 2: mirvel (small story) exited with status 1 before its window appeared (it said: no display could be opened); skipping its turn" \
  "before the rounds: old (small story) showed no window within 2 s; stopped; skipping its turn" \
  "round 2: old (small story) showed no window within 2 s; stopped; skipping its turn" \
  "6 starts showed no window:"; do
  grep -qxF -- "$line" "$work/err" || fail "stderr lacks: $line"
done
grep -q "^measure " "$work/out" || fail "no table printed"
# The program without a window was ended, not left behind.
if pid=$(cat "$work/stays.pid" 2>/dev/null) && kill -0 "$pid" 2>/dev/null; then
  fail "the program without a window still runs (pid $pid)"
fi

if [ "$failures" -gt 0 ]; then
  echo "--- stderr"; cat "$work/err"
  echo "--- stdout"; cat "$work/out"
  echo "0 passed, $failures failed"
  exit 1
fi
echo "1 passed, 0 failed"
