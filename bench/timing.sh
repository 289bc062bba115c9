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
