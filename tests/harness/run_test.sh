#!/usr/bin/env bash
# qorl run: output format, options and exit status.
set -u
qorl=$1
src=$2
stories=$src/tests/stories
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A line with a speaker and tags, a fork with its pick, the end.
cat > "$work/s.qorl" <<'STORY'
=== start {
  :Ann: "Hi" #a #b
  fork {
    ~ "One" #x { :: "picked one"
      fin }
    ~ "Two" { fin }
  }
}
=== other {
  :: "other"
}
STORY
expected='Ann: Hi #a #b
?
  1) One #x
  2) Two
> 1
picked one
-- end --'
actual=$("$qorl" run "$work/s.qorl" --choose 1); rc=$?
[ $rc -eq 0 ] || fail "run: exit $rc"
[ "$actual" = "$expected" ] || fail "run output: $actual"

# Out of picks at a fork.
actual=$("$qorl" run "$work/s.qorl"); rc=$?
[ $rc -eq 0 ] || fail "stopped: exit $rc"
[ "$(echo "$actual" | tail -1)" = "-- stopped at fork --" ] || fail "stopped output: $actual"

# --bough names where to start; from a bare file name in the current folder too.
actual=$(cd "$work" && "$qorl" run s.qorl --bough other); rc=$?
[ "$actual" = $'other\n-- end --' ] || fail "bough output: $actual"

# An empty fork.
printf '=== a {\n  fork {\n    ~* "Once" { => a }\n  }\n}\n' > "$work/e.qorl"
actual=$("$qorl" run "$work/e.qorl" --choose 1); rc=$?
[ $rc -eq 0 ] || fail "empty fork: exit $rc"
[ "$actual" = $'?\n  1) Once\n> 1\n?\n-- empty fork --' ] || fail "empty fork output: $actual"

# A runtime error: message on stdout, trace on stderr, exit 3.
out=$("$qorl" run "$stories/runtime_error.qorl" 2>"$work/err"); rc=$?
[ $rc -eq 3 ] || fail "runtime error: exit $rc"
[ "$(echo "$out" | tail -1)" = "-- error: Cannot perform binary operation on types of 'number' and 'string'" ] ||
  fail "runtime error output: $out"
grep -q "at half (runtime_error.qorl:2)" "$work/err" || fail "runtime error trace: $(cat "$work/err")"

# A compile failure: diagnostics on stderr, nothing on stdout, exit 2.
printf '=== a {\n  => nowhere\n}\n' > "$work/c.qorl"
out=$("$qorl" run "$work/c.qorl" 2>"$work/err"); rc=$?
[ $rc -eq 2 ] || fail "compile failure: exit $rc"
[ -z "$out" ] || fail "compile failure printed: $out"
grep -q "Could not find path 'nowhere'" "$work/err" || fail "compile failure listing: $(cat "$work/err")"

# An unknown bough, a bad option.
out=$("$qorl" run "$work/s.qorl" --bough nope); rc=$?
[ $rc -eq 3 ] || fail "unknown bough: exit $rc"
[ "$out" = "-- error: Could not find starting path nope" ] || fail "unknown bough output: $out"
"$qorl" run "$work/s.qorl" --choose x >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "bad option: exit $rc"

# The transcript streams: a story that never stops shows its first lines at once.
printf '=== Loop {\n  :: "again"\n  => Loop\n}\n' > "$work/loop.qorl"
actual=$(timeout 10 "$qorl" run "$work/loop.qorl" | head -3)
[ "$actual" = $'again\nagain\nagain' ] || fail "endless story: $actual"

# --seed makes the random builtins repeat.
printf '=== a {\n  :: "{rnd(1, 1000000)} {rnd(1, 1000000)}"\n}\n' > "$work/r.qorl"
one=$("$qorl" run "$work/r.qorl" --seed 9); two=$("$qorl" run "$work/r.qorl" --seed 9)
[ "$one" = "$two" ] || fail "seeded runs differ: $one / $two"

# --save writes the state where the story stopped; --load starts from it.
cat > "$work/v.qorl" <<'STORY'
var gold = 1
=== start {
  :: "gold {gold}"
  fork {
    ~ "Earn" { gold += 1
      => start }
  }
}
STORY
"$qorl" run "$work/v.qorl" --choose 1,1 --save "$work/v.json" >/dev/null; rc=$?
[ $rc -eq 0 ] || fail "save: exit $rc"
grep -q '"gold":{"number":3.00000}' "$work/v.json" || fail "save content: $(cat "$work/v.json")"
actual=$("$qorl" run "$work/v.qorl" --load "$work/v.json" | head -1)
[ "$actual" = "gold 3" ] || fail "load: $actual"
echo '{"__version":3}' > "$work/bad.json"
"$qorl" run "$work/v.qorl" --load "$work/bad.json" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "bad save: exit $rc"
printf 'var span = 0\n=== start {\n  span = 1..3\n  :: "x"\n}\n' > "$work/span.qorl"
"$qorl" run "$work/span.qorl" --save "$work/span.json" >/dev/null 2>"$work/err"; rc=$?
[ $rc -eq 2 ] || fail "unsaveable state: exit $rc"
grep -q "cannot save .*span.json: global 'span' holds a value of type 'range'" "$work/err" ||
  fail "unsaveable state message: $(cat "$work/err")"
"$qorl" run "$work/v.qorl" --save "$work/missing/dir/v.json" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "save to a missing folder: exit $rc"

# A '~*' choice without a written line ID, taken before the save, is not
# offered again by the next run, which compiles the story afresh.
cat > "$work/once.qorl" <<'STORY'
=== trap {
  fork {
    ~* "Pull the lever" { => trap }
    ~ "Leave" { fin }
  }
}
STORY
"$qorl" run "$work/once.qorl" --choose 1 --save "$work/once.json" >/dev/null; rc=$?
[ $rc -eq 0 ] || fail "once save: exit $rc"
actual=$("$qorl" run "$work/once.qorl" --load "$work/once.json")
expected='?
  1) Leave
-- stopped at fork --'
[ "$actual" = "$expected" ] || fail "once load: $actual"

# The writer then inserts a choice above it: the new one is offered, the
# taken one stays hidden (the save keeps it under its text).
grep -q '"trap.fork-1.\\"Pull the lever\\"":{"visit":1}' "$work/once.json" || fail "once key: $(cat "$work/once.json")"
cat > "$work/once.qorl" <<'STORY'
=== trap {
  fork {
    ~ "Shout" { => trap }
    ~* "Pull the lever" { => trap }
    ~ "Leave" { fin }
  }
}
STORY
actual=$("$qorl" run "$work/once.qorl" --load "$work/once.json")
expected='?
  1) Shout
  2) Leave
-- stopped at fork --'
[ "$actual" = "$expected" ] || fail "once load after an edit: $actual"

# A save holding an enum value deleted from the story since: the global
# keeps its declared value and stderr says so in one line; the transcript
# and the exit status are those of any run.
cat > "$work/clock.qorl" <<'STORY'
enum Clock { Dawn, Noon, Dusk }
var clock = Clock.Dawn
=== start {
  clock = Clock.Dusk
  :: "It is {clock}."
}
STORY
"$qorl" run "$work/clock.qorl" --save "$work/clock.json" >/dev/null; rc=$?
[ $rc -eq 0 ] || fail "clock save: exit $rc"
sed -i 's/Dawn, Noon, Dusk/Dawn, Noon/; s/  clock = Clock.Dusk//' "$work/clock.qorl"
actual=$("$qorl" run "$work/clock.qorl" --load "$work/clock.json" 2>"$work/err"); rc=$?
[ $rc -eq 0 ] || fail "lost enum value: exit $rc"
[ "$actual" = "It is Dawn.
-- end --" ] || fail "lost enum value: $actual"
expected="qorl: $work/clock.json: 'clock' was saved as Clock.Dusk, which enum Clock no longer has: it keeps its declared value"
[ "$(cat "$work/err")" = "$expected" ] || fail "lost enum value message: $(cat "$work/err")"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "qorl run: all checks passed"
