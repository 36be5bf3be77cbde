#!/usr/bin/env bash
# qorl fmt --add-ids: a stamped file still checks, a line inside a function
# gets no ID, and qorl check says such a line is never localised.
set -u
qorl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat > "$work/s.qorl" <<'QORL'
fn aside || {
    :Bob: "Only in a function"
}
=== start {
    var mood = 1
    switch mood {
        1: :: "Calm.",
        2: :: "Upset."
    }
    if true { :: "Yes."}
    :: "Said."// a comment
    aside()
    fin
}
QORL

out=$("$qorl" fmt --add-ids "$work/s.qorl"); rc=$?
[ $rc -eq 0 ] || fail "fmt --add-ids: exit $rc"
printf '%s\n' "$out" > "$work/stamped.qorl"
ids=$(grep -c '@[0-9A-Z]\{8\}-[0-9A-Z]\{8\}' "$work/stamped.qorl")
[ "$ids" -eq 5 ] || fail "fmt --add-ids: $ids lines with IDs, not 5 (the bough and four lines):
$out"
grep -q '"Only in a function"$' "$work/stamped.qorl" || fail "fmt --add-ids stamped the line in a function:
$out"
err=$("$qorl" check "$work/stamped.qorl" 2>&1 >/dev/null); rc=$?
[ $rc -eq 0 ] || fail "check of the stamped file: exit $rc: $err"
# The same walk played before and after.
before=$("$qorl" run "$work/s.qorl" 2>&1)
after=$("$qorl" run "$work/stamped.qorl" 2>&1)
[ "$before" = "$after" ] || fail "the stamped story plays otherwise:
$before
---
$after"

# check names the line in the function, with what to do, and nothing else.
case "$err" in
  "warning: this line is inside a function, so it is never localised"*"line 2"*"help: move the line into a bough, or return the text and speak it there") ;;
  *) fail "check of a line in a function: $err" ;;
esac
[ "$(printf '%s\n' "$err" | grep -c '^warning:')" -eq 1 ] || fail "check warned more than once: $err"

[ $failures -eq 0 ] || exit 1
echo "stamp: ok"
