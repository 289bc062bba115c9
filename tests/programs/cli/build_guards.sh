#!/usr/bin/env bash
# What `vorn build` must never do to the files around it:
#   build_guards.sh VORN
# - an output path that names one of the program's source files, under any
#   spelling or through a link, is refused before cc could write over it;
# - a build stopped by SIGINT, SIGQUIT, SIGTERM or SIGHUP while cc runs ends
#   by that signal, stops cc and what cc started, and leaves no temporary
#   directory behind;
# - a build stopped or failed while cc writes the executable leaves what the
#   output path held before, and no unfinished file beside it;
# - an output path that looks like an option is still the output (`-o -lm`).
set -uo pipefail
vorn=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-guards-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "$*"; fail=1; }

mkdir -p "$work/src/lib"
printf 'import lib::util\nsub main() { print(util::name()) }\n' >"$work/src/prog.vorn"
printf 'pub sub name(): Str = "util"\n' >"$work/src/lib/util.vorn"
ln -s prog.vorn "$work/src/link.vorn"
cp -r "$work/src" "$work/orig"

# refused OUTPUT SOURCE-NAMED: the build fails naming the source, which stays as it was.
refused() {
  (cd "$work/src" && "$vorn" build -o "$1" prog.vorn) >"$work/out" 2>"$work/err"
  local status=$?
  local want="vorn build: output $1 is the source file $work/src/$2"
  [[ $status == 1 ]] || say "-o $1: exit status: want 1, got $status"
  [[ $(cat "$work/err") == "$want" ]] || say "-o $1: standard error: want '$want', got '$(cat "$work/err")'"
  diff -r "$work/orig" "$work/src" >/dev/null || { say "-o $1: a source file changed"; cp -r "$work/orig/." "$work/src"; }
}
refused prog.vorn prog.vorn
refused ./lib/../prog.vorn prog.vorn
refused "$work/src/prog.vorn" prog.vorn
refused link.vorn prog.vorn
refused lib/util.vorn lib/util.vorn

# A plain output beside the sources still builds, and builds again over itself.
for pass in 1 2; do
  (cd "$work/src" && "$vorn" build -o prog prog.vorn) 2>"$work/err" || say "-o prog: build failed: $(cat "$work/err")"
  [[ $(cd "$work/src" && ./prog) == util ]] || say "-o prog: the built program does not print util"
done
[[ $(stat -c %a "$work/src/prog") == $(printf '%o' $((0777 & ~$(umask)))) ]] ||
  say "-o prog: mode $(stat -c %a "$work/src/prog")"

# Outputs spelled like options are written under that name.
for out in -lm --version -o; do
  (cd "$work/src" && "$vorn" build -o "$out" prog.vorn) 2>"$work/err" || say "-o $out: build failed: $(cat "$work/err")"
  [[ $(cd "$work/src" && "./$out") == util ]] || say "-o $out: the built program does not print util"
  rm -f -- "$work/src/$out"
done
left=$(cd "$work/src" && ls -A | grep -vx -e prog.vorn -e lib -e link.vorn -e prog)
[[ -z $left ]] || say "options as outputs: left behind: $left"

# A cc that starts writing the executable (the argument after -o), records
# its process and a child of its own, then waits; with FAKE_CC_FAIL set it
# fails after the partial write instead.
mkdir -p "$work/bin" "$work/tmp"
cat >"$work/bin/cc" <<EOS
#!/usr/bin/env bash
while [[ \$# -gt 0 && \$1 != -o ]]; do shift; done
printf partial >"\$2"
[[ -n \${FAKE_CC_FAIL:-} ]] && { echo "ld: cannot finish" >&2; exit 1; }
sleep 60 &
echo "\$\$ \$!" >"$work/cc.pids"
wait
EOS
chmod +x "$work/bin/cc"

# kept WHAT: the output path still holds the earlier executable, and nothing
# unfinished lies beside it.
kept() {
  [[ $(cat "$work/src/stopped" 2>/dev/null) == good ]] || say "$1: the earlier output was replaced"
  local left
  left=$(cd "$work/src" && ls -A | grep -vx -e prog.vorn -e lib -e link.vorn -e prog -e stopped)
  [[ -z $left ]] || say "$1: left beside the output: $left"
}

# A failed cc run after a partial write.
printf good >"$work/src/stopped"
(cd "$work/src" && PATH="$work/bin:$PATH" FAKE_CC_FAIL=1 "$vorn" build -o stopped prog.vorn) 2>"$work/err"
status=$?
[[ $status == 1 ]] || say "failed cc: exit status: want 1, got $status"
[[ $(cat "$work/err") == "vorn build: cc failed: exit status 1: ld: cannot finish" ]] ||
  say "failed cc: standard error: $(cat "$work/err")"
kept "failed cc"

# stopped SIGNAL STATUS: vorn ends by the signal (128 + its number).
ulimit -c 0  # SIGQUIT would dump core
stopped() {
  rm -f "$work/cc.pids"
  printf good >"$work/src/stopped"
  # A job started with & has SIGINT and SIGQUIT ignored, which vorn would respect.
  (cd "$work/src" && PATH="$work/bin:$PATH" TMPDIR="$work/tmp" exec env --default-signal=INT,QUIT,TERM "$vorn" build -o stopped prog.vorn) 2>/dev/null &
  local pid=$! i
  for ((i = 0; i < 200; i++)); do [[ -s $work/cc.pids ]] && break; sleep 0.05; done
  [[ -s $work/cc.pids ]] || { say "$1: cc never started"; kill -9 "$pid"; return; }
  kill "-$1" "$pid"
  wait "$pid"
  local status=$?
  [[ $status == "$2" ]] || say "$1: exit status: want $2, got $status"
  local left
  left=$(ls -A "$work/tmp")
  [[ -z $left ]] || say "$1: left behind in TMPDIR: $left"
  for p in $(cat "$work/cc.pids"); do
    for ((i = 0; i < 100; i++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$p" 2>/dev/null && { say "$1: process $p still runs"; kill -9 "$p"; }
  done
  kept "$1"
}
stopped INT 130
stopped QUIT 131
stopped TERM 143
stopped HUP 129
exit $fail
