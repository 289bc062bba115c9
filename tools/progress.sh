# Progress lines for tools/setup.sh and test.sh (sourced, not run).
# On a terminal the line is rewritten in place and cleared when the stage
# ends, so a long build or test run always shows where it is and leaves
# nothing behind; in a log (CI) a line is written at most every 15 seconds.
# Everything goes to standard error, so ./vorn leaves the program's standard
# output alone. PROGRESS_NAME prefixes the lines; PROGRESS_QUIET=1 keeps a
# log silent (./vorn run from a script writes nothing of its own).

progress_name=${PROGRESS_NAME:-vorn setup}
progress_tty=0 progress_cols=80
if [[ -t 2 ]]; then
  progress_tty=1
  progress_cols=$( (stty size </dev/tty | cut -d' ' -f2) 2>/dev/null || true)
  [[ $progress_cols =~ ^[0-9]+$ ]] && ((progress_cols >= 20)) || progress_cols=80
fi
progress_shown=0    # a line is on the terminal and must be cleared
progress_last=-100  # $SECONDS of the last line written to a log

progress_line() {  # progress_line TEXT: the current state of a stage
  local text="$progress_name: $1"
  if ((progress_tty)); then
    printf '\r\033[K%s' "${text:0:progress_cols-1}" >&2
    progress_shown=1
  elif [[ ${PROGRESS_QUIET-} != 1 ]] && ((SECONDS - progress_last >= 15)); then
    printf '%s\n' "$text" >&2
    progress_last=$SECONDS
  fi
}

progress_done() {  # clears the line of the stage that ended
  if ((progress_shown)); then
    printf '\r\033[K' >&2
    progress_shown=0
  fi
}

progress_say() {  # progress_say TEXT: a stage begins
  progress_last=-100
  progress_line "$1"
}

progress_steps() {  # progress_steps LABEL < build output
  local line steps="" fuzz=""
  local re_ninja='^\[([0-9]+)/([0-9]+)\] ' re_fuzz='^\[fuzz ([0-9]+)/([0-9]+)\] ' re_make='^\[ *([0-9]+)%\] '
  while IFS= read -r line; do
    if [[ $line =~ $re_ninja ]]; then
      steps="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
    elif [[ $line =~ $re_fuzz ]]; then  # the fuzz tree's build (cmake/FuzzTree.cmake)
      fuzz=" (fuzz tree ${BASH_REMATCH[1]}/${BASH_REMATCH[2]})"
    elif [[ $line =~ $re_make ]]; then
      steps="${BASH_REMATCH[1]}%"
    else
      continue
    fi
    progress_line "$1 $steps$fuzz"
  done
  progress_done  # this runs in a pipeline's subshell: clear here
}

# progress_ctest < ctest output: one line for the running count; a test that
# did not pass is written out with what ctest prints after it (its output),
# and so is the summary.
progress_ctest() {
  local line failed=0
  local re_start='^ +Start +[0-9]+: ' re_result='^ *([0-9]+)/([0-9]+) +Test +#[0-9]+: '
  while IFS= read -r line; do
    if [[ $line =~ $re_result ]]; then
      local done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      if [[ $line != *" Passed "* ]]; then
        [[ $line == *'***'* && $line != *Skipped* ]] && ((++failed))
        progress_done
        printf '%s\n' "$line" >&2
      fi
      progress_line "testing $done/$total, $failed failed"
    elif [[ $line =~ $re_start || $line == 'Test project '* || $line == 'Internal ctest changing'* ]]; then
      continue
    else
      progress_done
      printf '%s\n' "$line" >&2
    fi
  done
  progress_done
}
