#!/usr/bin/env bash
# qorl under hostile input: every case must end in time with the exit status
# and message given, never a crash (the sanitizer build of qorl runs this
# script too, so a memory error or an overflowed stack fails it).
set -u
qorl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1

# expect NAME STATUS TEXT ARGS...: runs qorl ARGS (30 s at most); its exit
# status must be STATUS and its combined output must contain TEXT.
expect() {
  local name=$1 status=$2 text=$3
  shift 3
  timeout 30 "$qorl" "$@" >"$work/out" 2>&1 </dev/null
  local rc=$?
  [ $rc -eq "$status" ] || fail "$name: exit $rc, expected $status: $(head -c 600 "$work/out")"
  grep -qF -- "$text" "$work/out" || fail "$name: no '$text' in: $(head -c 600 "$work/out")"
}

repeat() { python3 -c "import sys; sys.stdout.write(sys.argv[1] * int(sys.argv[2]))" "$1" "$2"; }
story() { printf '=== a {\n%s\n}\n' "$1"; }

# Long chains of every shape: one "Nesting too deep" error, for every command.
for link in '+1' '.x' '[0]' '()' ' and 1'; do
  story "  var x = 1$(repeat "$link" 5000)" > chain.qorl
  for cmd in check dis run fmt; do
    expect "chain '$link' $cmd" $([ $cmd = run ] && echo 2 || echo 1) "Nesting too deep" $cmd chain.qorl
  done
done

# A line of a million tags: counted past the cap, not kept.
python3 -c "import sys; sys.stdout.write('=== a {\n  :: \"x\"' + ' #t' * 1000000 + '\n}\n')" > tags.qorl
expect "a million tags" 1 "Too many tags: 1000000 (at most 255)" check tags.qorl

# 1,000 files including each other in a cycle: named as a cycle.
mkdir cycle
for i in $(seq 0 999); do printf 'include "c%d.qorl"\n' $(((i + 1) % 1000)) > "cycle/c$i.qorl"; done
expect "include cycle of 1,000 files" 1 "Circular include of 1000 files: c0.qorl -> c1.qorl -> c2.qorl -> ... -> c997.qorl -> c998.qorl -> c999.qorl -> c0.qorl" check cycle/c0.qorl

# A flat else-if chain of 260 branches: named as a chain, one error.
python3 -c "
print('var x = 3\n=== a {\n  if x == 0 { :: \"0\" }')
for i in range(1, 260): print('  else if x == %d { :: \"%d\" }' % (i, i))
print('  :: \"after\"\n}')" > elseif.qorl
expect "else-if chain" 1 "An else-if chain of more than 253 branches nests too deep here" check elseif.qorl
[ "$(grep -c '^error: ' "$work/out")" -eq 1 ] || fail "else-if chain: $(grep '^error: ' "$work/out")"

# A file of NUL bytes: one error for each of the first hundred, one more
# saying more follow.
head -c 300000 /dev/zero > nuls.qorl
expect "NUL bytes" 1 "ends the text here: a story file holds text only" check nuls.qorl
[ "$(grep -ac '^error: ' "$work/out")" -eq 101 ] || fail "NUL bytes: $(grep -ac '^error: ' "$work/out") errors"
grep -aqF "More NUL bytes (0x00) follow" "$work/out" || fail "NUL bytes: no last error"

# 3,000 files, each including the next.
for i in $(seq 0 2999); do printf 'include "i%d.qorl"\n' $((i + 1)) > "i$i.qorl"; done
story '  :: "x"' > i3000.qorl
printf 'include "i0.qorl"\n' > inc.qorl
story '  :: "x"' >> inc.qorl
expect "include chain check" 1 "Includes nested too deep (more than 256 files): inc.qorl -> i0.qorl" check inc.qorl
expect "include chain run" 2 "Includes nested too deep" run inc.qorl

# A list nested 5,000 deep, printed and quoted in a runtime error.
story '  var l = List{}
  for 0..5000 |i| { l = List{l} }
  print(l)
  :: "{l}"' > deep.qorl
expect "deep value" 3 "List{List{List{" run deep.qorl
expect "deep value cut" 3 "List{...}" run deep.qorl

# Paths that are not story files, for every command.
mkdir folder.qorl
for cmd in tokens check dis fmt run; do
  expect "$cmd folder" 2 "cannot load folder.qorl: error.IsDir" $cmd folder.qorl
  expect "$cmd missing" 2 "cannot load missing.qorl: error.FileNotFound" $cmd missing.qorl
  expect "$cmd device" 2 "cannot load /dev/zero: error.NotRegularFile" $cmd /dev/zero
done
story '  :: "piped"' > s.qorl
expect "story on a pipe" 0 "piped" run <(cat s.qorl)
printf '=== a {\n  :: "x" +\n}\n' > broken.qorl
expect "broken story on a pipe" 1 "error" check <(cat broken.qorl)

# Saves: never over a device, through a link, keeping the mode.
expect "save to a device" 2 "cannot save /dev/null: error.NotRegularFile" run s.qorl --save /dev/null
[ -c /dev/null ] || fail "/dev/null is no longer a device"
printf '{}' > target.json
chmod 600 target.json
ln -s target.json link.json
expect "save through a link" 0 "piped" run s.qorl --save link.json
[ -L link.json ] || fail "the link was replaced"
grep -q version target.json || fail "the link's target was not written"
[ "$(stat -c %a target.json)" = 600 ] || fail "mode changed to $(stat -c %a target.json)"
expect "load a device" 2 "not a regular file" run s.qorl --load /dev/zero

# Duplicate line IDs.
printf '=== a @AB12CD34-EF56GH78 {\n  :: "x"\n}\n=== b @AB12CD34-EF56GH78 {\n  :: "y"\n}\n' > dup.qorl
expect "duplicate anchor ID" 1 "Line ID @AB12CD34-EF56GH78 is used twice" check dup.qorl

# A jump-back that never returns, bare and after lines.
story '  =>^ a' > jb.qorl
expect "jump-back forever" 3 "too many nested jump-backs" run jb.qorl
story '  :: "one"
  :: "two"
  =>^ a' > jb2.qorl
expect "jump-back forever after lines" 3 "too many nested jump-backs" run jb2.qorl

# Hangs: a very long line with many errors; a typo among many long names.
python3 -c "print('=== a {\n  var x = ' + ' '.join(['+'] * 60000) + '\n}')" > long.qorl
expect "long line" 1 "..." check long.qorl
[ "$(stat -c %s "$work/out")" -lt 1000000 ] || fail "long line: $(stat -c %s "$work/out") bytes of diagnostics"
python3 -c "
import random
random.seed(1)
names = ['v' + ''.join(random.choice('abcdefghij') for _ in range(480)) for _ in range(5000)]
print('\n'.join('var %s = 1' % n for n in names))
print('var y = ' + names[10][:-1] + 'q')" > names.qorl
expect "suggestion among long names" 1 "did you mean" check names.qorl

# Options that do not parse name themselves.
for v in abc 1,,2 -1 1.5 18446744073709551616; do
  expect "--choose $v" 2 "--choose '$v' is not valid" run s.qorl --choose "$v"
  expect "--seed $v" 2 "--seed '$v' is not valid" run s.qorl --seed "$v"
done

# A main file without boughs runs nothing and says so.
printf ':: "top"\n' > nobough.qorl
expect "no bough" 2 "no bough to start at; use --bough" run nobough.qorl

# Endless recursion: repeats collapsed.
printf 'fn f |n| {\n  return f(n)\n}\n=== a {\n  :: "{f(1)}"\n}\n' > rec.qorl
expect "recursion trace" 3 "... 249 more" run rec.qorl

# Escapes in dialogue: a quote, and an escaped brace beside a value.
story '  var n = 1
  :: "She said \"hi\" {n} and \{x}"' > esc.qorl
expect "escapes in dialogue" 0 'She said "hi" 1 and {x}' run esc.qorl

# A captured bough local read after the story left the bough.
printf 'var g = 0\n=== a {\n  var x = 5\n  fn get || { return x }\n  g = get\n  => b\n}\n=== b {\n  var y = 77\n  :: "{g()}"\n}\n' > cap.qorl
expect "captured local after its bough" 3 "Cannot read captured variable: 'get' was called after the story left" run cap.qorl

# A long listing from run is written in one piece, as check writes it, not a
# system call per fragment.
python3 -c "
print('=== a {')
for i in range(5000): print('  ~ \"x\" { fin }')
print('  => nowhere')
print('}')" > warnings.qorl
# The leak check of a sanitizer build cannot run under strace (it stops the
# process instead); leaks are not what this counts.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -o "$work/writes" -e trace=write "$qorl" run warnings.qorl >/dev/null 2>"$work/out"; rc=$?
[ $rc -eq 2 ] || fail "run with 5,000 warnings: exit $rc"
grep -qF "Could not find path 'nowhere'" "$work/out" || fail "run with 5,000 warnings: $(tail -c 300 "$work/out")"
[ "$(grep -c 'choice outside a fork' "$work/out")" -eq 5000 ] || fail "run with 5,000 warnings: not every warning listed"
writes=$(grep -c '^write(' "$work/writes")
[ "$writes" -le 10 ] || fail "run with 5,000 warnings: $writes writes for its listing"

if [ $failures -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "qorl hostile input: all checks passed"
