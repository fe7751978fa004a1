#!/usr/bin/env bash
# Runs the legs of CI (.ci/legs, one `./run.sh` command a line) one after another, each under
# /usr/bin/time, and goes on after a leg fails. Ends with a Markdown table: each leg's result, wall
# time, CPU time (user + system of the leg and every process it waited for; Wine's server outlives
# the processes it serves, so its own time is not counted) and the tests that CTest ran again
# after a failure (the Wine presets retry a test once: a retry that passes hides a flaky test from
# the result, not from this count).
#   tools/ci_legs.sh [--cores LIST] [--fresh] [--logs DIR] [--stream]
#     --cores LIST  run under `taskset -c LIST`, e.g. 0,1 for a two-core machine
#     --fresh       remove build/ first, as on a fresh clone (without it, builds are incremental)
#     --logs DIR    keep each leg's output in DIR (default: a new temporary folder)
#     --stream      also copy each leg's output to standard output as it runs (what CI does)
# Exit status 1 if any leg failed; the table shows which.
set -euo pipefail
cd "$(dirname "$0")/.."

cores="" fresh=0 logs="" stream=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --logs) logs="$2"; shift 2 ;;
    --stream) stream=1; shift ;;
    *) echo "usage: tools/ci_legs.sh [--cores LIST] [--fresh] [--logs DIR] [--stream]" >&2; exit 2 ;;
  esac
done
if [ ! -x /usr/bin/time ] && command -v apt-get >/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "ci_legs.sh: installing time" >&2
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends time \
    >/dev/null
fi
[ -x /usr/bin/time ] || { echo "ci_legs.sh: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
[ -n "$logs" ] || logs="$(mktemp -d)"
mkdir -p "$logs"
pin=()
if [ -n "$cores" ]; then
  if ! taskset -c "$cores" true; then
    echo "ci_legs.sh: --cores $cores: taskset cannot run there" >&2
    exit 2
  fi
  pin=(taskset -c "$cores")
fi
[ "$fresh" -eq 0 ] || rm -rf build

mapfile -t legs < <(grep -vE '^[[:space:]]*(#|$)' .ci/legs)
[ ${#legs[@]} -gt 0 ] || { echo "ci_legs.sh: no legs in .ci/legs" >&2; exit 1; }

rows=() total_wall=0 total_cpu=0 failed=0
for i in "${!legs[@]}"; do
  leg="./run.sh ${legs[$i]}"
  log="$logs/$i.log" times="$logs/$i.time"
  [ "$stream" -eq 0 ] || echo "==== $leg" >&2
  status=ok
  # The leg's words are ours (.ci/legs), split as a shell would split them.
  if [ "$stream" -eq 1 ]; then
    "${pin[@]}" /usr/bin/time -o "$times" -f '%e %U %S' bash -c "$leg" 2>&1 | tee "$log" ||
      status=failed
  else
    "${pin[@]}" /usr/bin/time -o "$times" -f '%e %U %S' bash -c "$leg" >"$log" 2>&1 || status=failed
  fi
  [ "$status" = ok ] || failed=1
  read -r wall user sys < <(tail -n 1 "$times")
  cpu=$(awk -v a="$user" -v b="$sys" 'BEGIN { print a + b }')
  total_wall=$(awk -v a="$total_wall" -v b="$wall" 'BEGIN { print a + b }')
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { print a + b }')
  # CTest prints a rerun's result line without the "n/N" counter in front of it.
  retries=$(grep -cE '^ +Test +#[0-9]+: ' "$log" || true)
  rows+=("$(printf '| `%s` | %s | %.0f s | %.0f s | %s |' "$leg" "$status" "$wall" "$cpu" "$retries")")
done

echo
echo "| leg | result | wall | CPU | retried tests |"
echo "|---|---|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
awk -v wall="$total_wall" -v cpu="$total_cpu" -v result="$([ $failed -eq 0 ] && echo ok || echo failed)" \
  'BEGIN { printf "| all | %s | %.0f s (%.1f min) | %.0f s (%.1f min) | |\n", result, wall, wall / 60, cpu, cpu / 60 }'
echo "logs: $logs" >&2
exit $failed
