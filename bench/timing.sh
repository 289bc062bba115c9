# Timing helpers shared by the comparison scripts in bench/ (sourced).

# millis VAR OUT CMD...: runs CMD with its standard output in OUT and sets
# VAR to the wall time in milliseconds. On a machine shared with other work
# wall time is noisy: BENCH_CLOCK=cpu measures user+sys CPU time of CMD and
# its children instead, and BENCH_PIN=N runs CMD on core N alone (taskset).
# The status is CMD's.
millis() {
  local run=("${@:3}") status=0
  [[ -n ${BENCH_PIN:-} ]] && run=(taskset -c "$BENCH_PIN" "${run[@]}")
  if [[ ${BENCH_CLOCK:-wall} == cpu ]]; then
    local TIMEFORMAT='%3U %3S' spent user sys
    # time reports on the group's stderr, which goes to spent; CMD's own
    # stderr is passed on through fd 3.
    spent=$({ time "${run[@]}" >"$2" 2>&3; } 3>&2 2>&1) || status=$?
    read -r user sys <<<"${spent##*$'\n'}"
    printf -v "$1" '%d' "$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%d", (u + s) * 1000}')"
    return $status
  fi
  local start end
  start=$(date +%s%N)
  "${run[@]}" >"$2" || status=$?
  end=$(date +%s%N)
  printf -v "$1" '%d' $(((end - start) / 1000000))
  return $status
}

# lua_binary: the lua interpreter used as a second peer, or nothing when none
# is installed (the scripts then leave its columns out as "-").
lua_binary() { command -v lua5.4 || command -v lua || true; }

# median N...: the middle value (the lower one of an even count's two).
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The python3 interpreter itself: a version manager's shim found first on
# PATH is a script that costs more to start than many of the programs take
# to run, which would flatter every ratio.
python3_binary() { python3 -c 'import sys; print(sys.executable)'; }

# cc_keeper DIR COPY: a cc stand-in in DIR/bin (put DIR/bin first on PATH
# for `vorn build`) that keeps a copy of the C file it is given in COPY, so
# that cc can be timed alone on exactly that text, then runs the real cc.
cc_keeper() {
  local real
  real=$(command -v cc)
  mkdir -p "$1/bin"
  cat >"$1/bin/cc" <<KEEPER
#!/usr/bin/env bash
for a in "\$@"; do [[ \$a == *.c ]] && cp "\$a" "$2"; done
exec "$real" "\$@"
KEEPER
  chmod +x "$1/bin/cc"
}
