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

# Every command answers --help and -h with its usage on stdout, exit 0, and
# reads nothing; a misuse prints the same usage on stderr, exit 2. An
# option's value is never taken for --help.
while IFS='|' read -r cmd usage; do
  for flag in --help -h; do
    out=$("$qorl" $cmd $flag 2>"$work/err"); rc=$?
    [ $rc -eq 0 ] || fail "$cmd $flag: exit $rc"
    [ "$out" = "$usage" ] || fail "$cmd $flag: $out"
    [ -s "$work/err" ] && fail "$cmd $flag wrote to stderr: $(cat "$work/err")"
  done
  out=$("$qorl" $cmd "$work/absent.qorl" --help 2>&1); rc=$?
  [ $rc -eq 0 ] && [ "$out" = "$usage" ] || fail "$cmd FILE --help: exit $rc: $out"
  err=$("$qorl" $cmd 2>&1 >/dev/null); rc=$?
  [ $rc -eq 2 ] && [ "$err" = "$usage" ] || fail "$cmd without a file: exit $rc: $err"
done <<'USAGES'
tokens|usage: qorl tokens FILE
check|usage: qorl check FILE
dis|usage: qorl dis FILE
fmt|usage: qorl fmt [--add-ids] FILE
run|usage: qorl run FILE [--bough PATH] [--choose LIST] [--seed N] [--save FILE] [--load FILE]
USAGES
for flag in --help -h; do
  out=$("$qorl" $flag); rc=$?
  [ $rc -eq 0 ] || fail "qorl $flag: exit $rc"
  case "$out" in "usage: qorl COMMAND FILE"*"play the story of FILE") ;; *) fail "qorl $flag: $out" ;; esac
done
printf '=== a {\n  :: "x"\n}\n' > "$work/h.qorl"
out=$("$qorl" run "$work/h.qorl" --bough -h); rc=$?
[ $rc -eq 3 ] && [ "$out" = "-- error: Could not find starting path -h" ] || fail "run --bough -h: exit $rc: $out"

# The listing is coloured on a terminal only, and never with NO_COLOR set.
printf '=== a {\n  => nowhere\n}\n' > "$work/c.qorl"
esc=$(printf '\033')
err=$("$qorl" check "$work/c.qorl" 2>&1 >/dev/null)
case "$err" in *"$esc"*) fail "colour in a piped listing: $err" ;; esac
case "$err" in *"Could not find path 'nowhere'"*) ;; *) fail "piped listing: $err" ;; esac
if command -v script >/dev/null; then
  tty_out=$(script -qec "\"$qorl\" check \"$work/c.qorl\"" /dev/null)
  case "$tty_out" in *"$esc[0;31merror: "*) ;; *) fail "no colour on a terminal: $tty_out" ;; esac
  tty_out=$(NO_COLOR=1 script -qec "\"$qorl\" check \"$work/c.qorl\"" /dev/null)
  case "$tty_out" in *"$esc"*) fail "colour with NO_COLOR: $tty_out" ;; esac
fi

# fmt formats one file: a missing or broken include does not stop it; its own
# syntax errors do.
printf 'include "absent.qorl"\ninclude "broken.qorl"\n=== a {\n:: "hi"\n}\n' > "$work/f.qorl"
printf '=== {{{\n' > "$work/broken.qorl"
out=$("$qorl" fmt "$work/f.qorl" 2>&1); rc=$?
[ $rc -eq 0 ] || fail "fmt with bad includes: exit $rc: $out"
[ "$out" = $'include "absent.qorl"\ninclude "broken.qorl"\n\n=== a {\n    :: "hi"\n}' ] || fail "fmt output: $out"
err=$("$qorl" fmt "$work/broken.qorl" 2>&1); rc=$?
[ $rc -eq 1 ] || fail "fmt of a broken file: exit $rc"
case "$err" in *"has syntax errors; not formatted"*) ;; *) fail "fmt broken: $err" ;; esac

# check: warnings alone exit 0, listed on stderr like errors.
printf 'var coins = 1\n=== a {\n  if coins = 3 {\n    fin\n  }\n}\n' > "$work/w.qorl"
err=$("$qorl" check "$work/w.qorl" 2>&1 >/dev/null); rc=$?
[ $rc -eq 0 ] || fail "check warnings: exit $rc"
expected="warning: assignment used as a condition; did you mean '=='?
file w.qorl, line 3
======
  if coins = 3 {
           ~
======"
[ "$err" = "$expected" ] || fail "check warnings listing: $err"

# The bundled example is clean.
"$qorl" check "$src/examples/garden.qorl" || fail "garden.qorl has diagnostics"

if [ $failures -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "ok"
