#!/usr/bin/env bash
# qorl tokens and qorl check: output formats and exit status.
set -u
qorl=$1
src=$2
fixtures=$src/tests/module/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# tokens: one token per line, line:column kind text, ending with eof.
printf 'var x = "hi {n}" #t\n' > "$work/t.qorl"
expected='1:1 var var
1:5 identifier x
1:7 equal =
1:10 string_start hi 
1:14 identifier n
1:16 string_end 
1:19 hash t
2:1 eof '
actual=$("$qorl" tokens "$work/t.qorl")
[ "$actual" = "$expected" ] || fail "tokens output: $actual"

# check: a clean story exits 0 and prints nothing.
out=$("$qorl" check "$fixtures/nested/main.qorl" 2>&1); rc=$?
[ $rc -eq 0 ] || fail "check nested: exit $rc"
[ -z "$out" ] || fail "check nested printed: $out"

# check: syntax errors exit 1 with the listing on stderr, from a relative path too.
err=$(cd "$fixtures/errors" && "$qorl" check three.qorl 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "check three: exit $rc"
case "$err" in
  *"Expected current token to be '=', found 'var'"*"file three.qorl, line 3"*) ;;
  *) fail "check three listing: $err" ;;
esac

# check: include problems in included files are listed too.
err=$("$qorl" check "$fixtures/circular/main.qorl" 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "check circular: exit $rc"
case "$err" in
  *"Circular include: main.qorl -> one.qorl -> main.qorl"*) ;;
  *) fail "check circular listing: $err" ;;
esac

# Unreadable files and bad usage exit 2.
"$qorl" check "$work/absent.qorl" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "check absent: exit $rc"
"$qorl" tokens "$work/absent.qorl" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "tokens absent: exit $rc"
"$qorl" frobnicate 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "unknown command: exit $rc"

# The bundled example is clean.
"$qorl" check "$src/examples/garden.qorl" || fail "garden.qorl has diagnostics"

if [ $failures -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "ok"
