#!/usr/bin/env bash
# Times .ci/run leg by leg, as CI runs it: each `./run.sh ...` line of .ci/run in turn, under
# /usr/bin/time. Prints a Markdown table of wall time and CPU time (user + system of the leg and
# every process it waited for) per leg and in all. Wine's server outlives the processes it
# serves, so its own CPU time is not counted.
#   tools/ci_time.sh [--cores LIST] [--fresh] [--logs DIR]
#     --cores LIST  run under `taskset -c LIST`, e.g. 0,1 for a two-core machine
#     --fresh       remove build/ first, as on a fresh clone (without it, builds are incremental)
#     --logs DIR    keep each leg's output in DIR (default: a new temporary folder)
# Exit status 1 if a leg failed; the table shows which.
set -euo pipefail
cd "$(dirname "$0")/.."

cores="" fresh=0 logs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --logs) logs="$2"; shift 2 ;;
    *) echo "usage: tools/ci_time.sh [--cores LIST] [--fresh] [--logs DIR]" >&2; exit 2 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "ci_time.sh: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
[ -n "$logs" ] || logs="$(mktemp -d)"
mkdir -p "$logs"
pin=()
[ -z "$cores" ] || pin=(taskset -c "$cores")
[ "$fresh" -eq 0 ] || rm -rf build

mapfile -t legs < <(grep -E '^\./run\.sh( |$)' .ci/run)
[ ${#legs[@]} -gt 0 ] || { echo "ci_time.sh: no ./run.sh lines in .ci/run" >&2; exit 1; }

echo "| leg | wall | CPU | result |"
echo "|---|---:|---:|---|"
total_wall=0 total_cpu=0 failed=0
for i in "${!legs[@]}"; do
  leg="${legs[$i]}"
  log="$logs/$i.log" times="$logs/$i.time"
  status=ok
  "${pin[@]}" /usr/bin/time -o "$times" -f '%e %U %S' bash -c "$leg" >"$log" 2>&1 || status=failed
  [ "$status" = ok ] || failed=1
  read -r wall user sys < <(tail -n 1 "$times")
  cpu=$(awk -v a="$user" -v b="$sys" 'BEGIN { print a + b }')
  total_wall=$(awk -v a="$total_wall" -v b="$wall" 'BEGIN { print a + b }')
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { print a + b }')
  printf '| `%s` | %.0f s | %.0f s | %s |\n' "$leg" "$wall" "$cpu" "$status"
done
awk -v wall="$total_wall" -v cpu="$total_cpu" -v result="$([ $failed -eq 0 ] && echo ok || echo failed)" \
  'BEGIN { printf "| all | %.0f s (%.1f min) | %.0f s (%.1f min) | %s |\n", wall, wall / 60, cpu, cpu / 60, result }'
echo "logs: $logs" >&2
exit $failed
