#!/usr/bin/env bash
# Runs a command whose `vorn build` calls go through the caching cc beside
# this script:  with_cache.sh CACHE-DIR COMMAND [ARG...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export VORN_CC_CACHE=$1
export PATH="$here:$PATH"
shift
exec "$@"
