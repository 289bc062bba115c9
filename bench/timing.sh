# Timing helpers shared by the comparison scripts in bench/ (sourced).

# millis VAR OUT CMD...: runs CMD with its standard output in OUT and sets
# VAR to the wall time in milliseconds.
millis() {
  local start end
  start=$(date +%s%N)
  "${@:3}" >"$2"
  end=$(date +%s%N)
  printf -v "$1" '%d' $(((end - start) / 1000000))
}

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
