#!/usr/bin/env bash
# Instructions per sample under callgrind, by bench/sample_driver: for `value` of each kind and
# source and for reference (b), split into the sampling function itself, the host calls it makes
# and the driver's loop. Each figure is the difference between 200000 and 100000 samples, over
# 100000, so that start-up cancels out; callgrind counts are repeatable to the instruction.
#   bench/instructions.sh [build/release/bench/sample_driver]
set -euo pipefail
driver="${1:-build/release/bench/sample_driver}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# "sampler host loop" self instructions of one run, summed over the source files that callgrind
# attributes inlined code to.
parts() {
  valgrind --tool=callgrind --callgrind-out-file="$scratch/out" "$driver" "$@" >/dev/null 2>&1
  callgrind_annotate --auto=no --inclusive=no --threshold=100 "$scratch/out" | awk '
    /^ *[0-9,]+ +\(/ {
      count = $1; gsub(",", "", count)
      line = $0; sub(/^ *[0-9,]+ +\([^)]*\) +/, "", line)   # "file:function [object]"
      function_name = substr(line, index(line, ":") + 1); sub(/ \[[^]]*\]$/, "", function_name)
      object = line; if (!sub(/^.*\[/, "", object)) object = ""
      # Code without a symbol goes to its library: on 32-bit x86, __x86.get_pc_thunk, which each
      # function of position-independent code calls to find its GOT.
      if (function_name ~ /^0x[0-9a-f]+$/) {
        if (object ~ /\/lib(texture|bench_reference)\.so/) sampler += count
        else if (object ~ /\/lib(orvik5|bench_reference_host)\.so/) host += count
      }
      else if (function_name ~ /Image_Texture_Data::value\(|^bench::\(anonymous namespace\)::/) sampler += count
      else if (function_name ~ /(tile_value|tile_parameter|map_value)\(/) host += count
      else if (function_name == "main") loop += count
    }
    END { printf "%d %d %d\n", sampler, host, loop }'
}

per_sample() {
  local small large
  read -r -a small <<<"$(parts "$@" 100000)"
  read -r -a large <<<"$(parts "$@" 200000)"
  for i in 0 1 2; do printf '%d ' $(((large[i] - small[i]) / 100000)); done
}

printf '%-22s %6s %6s %6s %6s | %6s %6s %6s %6s | %9s\n' kind value host loop total \
  "(b)" host loop total "total/(b)"
for kind in simple complex_u complex_uv complex_uvw complex_point complex_vector; do
  read -r -a v <<<"$(per_sample "$kind")"
  read -r -a b <<<"$(per_sample b "$kind")"
  read -r -a r <<<"$(per_sample "${kind}_repeat")"
  value_total=$((v[0] + v[1] + v[2])) b_total=$((b[0] + b[1] + b[2]))
  printf '%-22s %6d %6d %6d %6d | %6d %6d %6d %6d | %9s\n' "$kind" "${v[0]}" "${v[1]}" "${v[2]}" \
    "$value_total" "${b[0]}" "${b[1]}" "${b[2]}" "$b_total" \
    "$(awk "BEGIN { printf \"%.2f\", $value_total / $b_total }")"
  printf '%-22s %6d %6d %6d %6d |\n' "${kind} (repeat)" "${r[0]}" "${r[1]}" "${r[2]}" \
    "$((r[0] + r[1] + r[2]))"
done
echo "(value and (b): the sampling function itself; host: the tiling and mapping calls it makes;"
echo " loop: the driver's own; repeat: value with the host's repeat tiling instead of pass-through)"
