#!/usr/bin/env bash
# Instructions per sample under callgrind, for `value` of each kind and for the two references:
# the difference between 200000 and 100000 samples, over 100000, so that start-up cancels out.
#   bench/instructions.sh [build/release/bench/sample_driver]
set -euo pipefail
driver="${1:-build/release/bench/sample_driver}"
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
per_sample() {
  local small large
  small=$(count "$driver" "$@" 100000)
  large=$(count "$driver" "$@" 200000)
  echo $(((large - small) / 100000))
}
loop=$(per_sample a simple)  # the driver's loop with the inline sampler
printf '%-16s %8s %8s %8s %12s %10s\n' kind value "(a)" "(b)" "(b, stubs)" "value/(b)"
for kind in simple complex_u complex_uv complex_uvw complex_point complex_vector; do
  value=$(per_sample "$kind")
  b=$(per_sample b "$kind")
  printf '%-16s %8s %8s %8s %12s %10s\n' "$kind" "$value" "$loop" "$b" \
    "$(per_sample stubs "$kind")" "$(awk "BEGIN { printf \"%.2f\", $value / $b }")"
done
echo "(figures include the driver's loop; (a) is that loop with the inline sampler)"
