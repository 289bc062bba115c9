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
