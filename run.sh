#!/usr/bin/env bash
# One entry point for a fresh Debian machine: installs what is missing, then builds and runs.
# Installing and building report on standard error; standard output carries only what the
# programs and the tests print.
#   ./run.sh demo [demo options]   render the demo picture
#   ./run.sh test                  build and run the tests, the range test's sweep among them
#                                  (the command CI ends with)
#   ./run.sh asan                  the tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   ./run.sh windows               cross-build the DLLs with mingw-w64, run the tests under Wine
#   ./run.sh msvc                  the DLLs for a host built with MSVC (32-bit, clang and lld-link),
#                                  their test program under 32-bit Wine (adds dpkg's i386
#                                  architecture, for wine32); then the stand-in host installed
#                                  alone, the module built against it as an SDK folder and
#                                  through its CMake package, and the groups that need no seam
#   ./run.sh aarch64               cross-build for 64-bit Arm Linux, run the tests under qemu-user
#   ./run.sh i686                  cross-build for 32-bit x86 Linux, run the tests natively, less
#                                  the sweeps (adds dpkg's i386 architecture, for the 32-bit
#                                  runtime libraries)
#   ./run.sh tsan                  the tests under TSan (the threaded stress test, the demo's writer)
#   ./run.sh fuzz [SECONDS]        the libFuzzer target from the seed corpus (default 60 s)
#   ./run.sh proof                 the texel index proven with z3 for every size, coordinate and
#                                  rounding mode, each build's form, and the planted faults caught
#   ./run.sh memcheck              the unit tests (orvik5_texture_tests, orvik5_host_tests) under
#                                  valgrind's memcheck
#   ./run.sh clang                 build with clang++ and run the tests, the host's tiling sweep
#                                  among them
#   ./run.sh unity                 a unity build, and the tests
#   ./run.sh bench [options]       the benchmarks and the x86-64 instruction counts
#   ./run.sh bench32               the 32-bit x86 instruction counts (adds dpkg's i386 architecture)
#   ./run.sh installed             the stand-in host built and installed alone; the module built
#                                  against it as a plain SDK folder and through its CMake package,
#                                  and the tests that need no seam
#   ./run.sh plain                 without a preset, as a packager builds it: GCC Release (-O3),
#                                  the module and the host under the stricter warnings; then
#                                  RelWithDebInfo with Debian's dpkg-buildflags; each with the
#                                  tests, less the sweeps
#   ./run.sh clang16               without a preset: clang-16 Release, the stricter warnings, the
#                                  tests less the sweeps
set -euo pipefail
caller_dir="$PWD"
cd "$(dirname "$0")"
root="$PWD"

# What each command needs, said once (docs/building.md lists them too): the build tools; the demo's
# libraries; the tests' own (GoogleTest, pkg-config for the package test, z3 for the proof's model,
# which writes the tie test's cases at build time); the demo tests' JSON reader and PNG decoder;
# and the benchmarks'. `packages` is a whole build: the tests, the demo and
# its tests, the benchmarks. A command whose preset leaves a part out installs less.
build_packages=(cmake ninja-build g++)
demo_packages=(libpng-dev libdeflate-dev)
test_packages=(libgtest-dev pkg-config python3-z3)
demo_test_packages=(nlohmann-json3-dev python3)
bench_packages=(libbenchmark-dev)
packages=("${build_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}"
  "${demo_test_packages[@]}" "${bench_packages[@]}")

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  command -v apt-get >/dev/null || { echo "run.sh: please install: ${missing[*]}" >&2; exit 1; }
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "run.sh: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# The 32-bit x86 build's compiler, and the i386 runtime libraries it runs with.
i386_packages=(g++-i686-linux-gnu googletest libc6:i386 libstdc++6:i386 libpng-dev:i386
  zlib1g-dev:i386 libdeflate-dev:i386)

# Packages of another architecture (i386 for 32-bit Wine) need it known to dpkg first.
add_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "run.sh: adding the $1 architecture" >&2
  "${sudo[@]}" dpkg --add-architecture "$1"
}

# A Wine prefix of its own under build/, started with its pipes away from CTest's, or CTest waits
# on them; its server is stopped when the script ends.
start_wine() {
  export WINEDEBUG=-all WINEPREFIX="$PWD/build/$1"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
}

# A workflow preset's steps, configuring and building on standard error.
workflow() {
  cmake --preset "$1" >&2
  cmake --build --preset "$1" >&2
  ctest --preset "$1"
}

# The stand-in host built alone and installed twice: as it is delivered (DIR/host-package) and as a
# plain SDK folder, the same files without its CMake and pkg-config packages (DIR/sdk). Then the
# module built against each with ORVIK5_TEXTURE_HOST=installed, and the tests that need no seam.
#   against_installed_host DIR PACKAGE_OPTION CONFIGURE_OPTIONS... -- CTEST_OPTIONS...
# PACKAGE_OPTION names the package for the module's build: CMAKE_PREFIX_PATH, or orvik5_DIR where
# a cross build's toolchain file keeps package searches to its sysroot.
against_installed_host() {
  local dir="$1" package_option="$2"
  shift 2
  local configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  shift || true
  cmake -S host -B "$dir/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIK5_WERROR=ON \
    "${configure[@]}" >&2
  cmake --build "$dir/host" >&2
  rm -rf "$dir/host-package" "$dir/sdk"
  cmake --install "$dir/host" --prefix "$dir/host-package" >&2
  cmake --install "$dir/host" --prefix "$dir/sdk" >&2
  rm -rf "$dir/sdk/lib/cmake" "$dir/sdk/lib/pkgconfig"
  local host options package="$dir/host-package"
  [ "$package_option" = orvik5_DIR ] && package="$dir/host-package/lib/cmake/orvik5"
  for host in sdk package; do
    if [ "$host" = sdk ]; then
      options=(-DORVIK5_ROOT="$dir/sdk")
    else
      # Without the demo and the benchmarks, which the SDK folder's build has built already.
      options=(-D"$package_option=$package" -DORVIK5_TEXTURE_BUILD_EXAMPLES=OFF
        -DORVIK5_TEXTURE_BUILD_BENCHMARKS=OFF)
    fi
    echo "run.sh: the module against the installed host ($host)" >&2
    cmake -S . -B "$dir/module-$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DORVIK5_TEXTURE_WERROR=ON -DORVIK5_TEXTURE_HOST=installed "${configure[@]}" \
      "${options[@]}" >&2
    cmake --build "$dir/module-$host" >&2
    ctest --test-dir "$dir/module-$host" -j8 --output-on-failure --no-tests=error "$@"
  done
}

# A build without a preset, as a packager or a parent configures one: the generator CMake picks,
# and the environment's CXX, CC, CXXFLAGS and LDFLAGS. Warnings are errors, as in every leg; then
# the suite, less the two sweeps and the proof, which their own legs run.
#   plain_build DIR CONFIGURE_OPTIONS...
plain_build() {
  local dir="$1"
  shift
  echo "run.sh: $dir: ${*}${CXX:+ CXX=$CXX}${CXXFLAGS:+ CXXFLAGS=$CXXFLAGS}" >&2
  cmake -S . -B "$dir" -DORVIK5_TEXTURE_WERROR=ON "$@" >&2
  cmake --build "$dir" --parallel "$(nproc)" >&2
  ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --no-tests=error -LE 'exhaustive|proof'
}

command="${1:-test}"
shift || true
case "$command" in
  test | asan)
    install_missing "${packages[@]}"
    preset=release
    [ "$command" = asan ] && preset=asan
    workflow "$preset"
    ;;
  windows)
    # The tests are 64-bit programs: wine64 runs them (wine alone may bring only wine32).
    # No demo or benchmarks for Windows; GoogleTest built from its sources; z3 for the tie test's
    # cases.
    install_missing "${build_packages[@]}" g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
      googletest python3-z3 wine wine64
    start_wine wine-prefix
    workflow mingw
    ;;
  msvc)
    add_architecture i386
    # A test program of its own, no GoogleTest; Python for the check of GNU constructs.
    install_missing "${build_packages[@]}" python3 clang-14 clang-tools-14 lld-14 llvm-14 \
      libc++-14-dev libwine-dev wine wine32:i386
    # A 32-bit prefix: the programs are 32-bit, and such a prefix starts faster.
    WINEARCH=win32 start_wine wine-prefix-win32
    workflow msvc
    # The stand-in host built alone for the same platform and installed apart; the module
    # against it, and the test program's groups that need no seam, against the release DLLs. As
    # the msvc test preset does, a test whose Wine process fails to start is run once more.
    against_installed_host "$root/build/msvc-installed" orvik5_DIR \
      -DORVIK5_TEXTURE_BUILD_EXAMPLES=OFF -DORVIK5_TEXTURE_BUILD_BENCHMARKS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-windows-msvc.cmake" -- --repeat until-pass:2
    ;;
  aarch64)
    # The libraries and the tests only; GoogleTest built from its sources; z3 for the tie test's
    # cases.
    install_missing "${build_packages[@]}" g++-aarch64-linux-gnu qemu-user googletest python3-z3
    workflow aarch64
    ;;
  i686)
    add_architecture i386
    install_missing "${packages[@]}" "${i386_packages[@]}"
    workflow i686
    ;;
  tsan)
    # No benchmarks.
    install_missing "${build_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}" \
      "${demo_test_packages[@]}"
    workflow tsan
    ;;
  unity)
    install_missing "${packages[@]}"
    workflow unity
    ;;
  clang)
    install_missing "${packages[@]}" clang
    workflow clang
    ;;
  fuzz)
    install_missing "${build_packages[@]}" clang libclang-rt-14-dev  # no tests, demo or benchmarks
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz >&2
    # Work on a copy, so that what the run finds does not land in the committed seeds.
    corpus=build/fuzz/corpus
    rm -rf "$corpus" && mkdir -p "$corpus" && cp fuzz/corpus/* "$corpus"/
    build/fuzz/fuzz/texel_fuzz -max_total_time="${1:-60}" -print_final_stats=1 \
      -artifact_prefix=build/fuzz/ "$corpus"
    ;;
  proof)
    # The full proof (tools/proof/texel_proof.py, docs/proof.md): the quick form's lemmas and
    # paths, each build's form end to end, the product theorem, and each planted fault's
    # counterexample, fed to the module and to the faulty copy by orvik5_texture_proof_check.
    install_missing "${packages[@]}"
    cmake --preset release >&2
    cmake --build --preset release --target orvik5_texture_proof_check >&2
    proof_python=$(sed -n 's/^ORVIK5_TEXTURE_PROOF_PYTHON:FILEPATH=//p' build/release/CMakeCache.txt)
    "${proof_python:-python3}" tools/proof/texel_proof.py guard
    "${proof_python:-python3}" tools/proof/texel_proof.py full \
      --check build/release/testing/orvik5_texture_proof_check
    ;;
  memcheck)
    # The unit tests alone: no demo or benchmarks.
    install_missing "${build_packages[@]}" "${test_packages[@]}" valgrind
    workflow memcheck
    ;;
  bench)
    install_missing "${packages[@]}" valgrind
    cmake --preset release >/dev/null
    cmake --build --preset release --target orvik5_texture_bench orvik5_texture_sample_driver >&2
    bench=build/release/bench/texture_bench
    if [ $# -gt 0 ]; then
      "$bench" "$@"
    else
      # Sampling; 4096² at random in a run of its own, which is steadier; then the threads.
      "$bench" --benchmark_filter='^(value|repeat|b)/'
      "$bench" --benchmark_filter='^(value|repeat|b)/.*/big/jump' --benchmark_repetitions=61
      "$bench" --benchmark_filter='^(scaling|churn)/'
    fi
    bench/instructions.sh build/release/bench/sample_driver
    ;;
  bench32)
    # The same counts for 32-bit x86, from the i686 build's driver.
    add_architecture i386
    install_missing "${packages[@]}" valgrind "${i386_packages[@]}"
    cmake --preset i686 >/dev/null
    cmake --build --preset i686 --target orvik5_texture_sample_driver >&2
    echo "32-bit x86:"
    bench/instructions.sh build/i686/bench/sample_driver
    ;;
  installed)
    install_missing "${packages[@]}"
    against_installed_host "$root/build/installed" CMAKE_PREFIX_PATH -- -LE 'exhaustive|proof'
    ;;
  demo)
    # The demo preset: the release build without the tests and the benchmarks, which need
    # packages of their own.
    install_missing "${build_packages[@]}" "${demo_packages[@]}"
    # Configured once; the build itself reruns CMake when a CMakeLists.txt has changed. Quiet when
    # there is nothing to build; the build's output, on standard error, when there is.
    [ -f build/demo/CMakeCache.txt ] || cmake --preset demo >/dev/null
    if ! build_log=$(cmake --build --preset demo --target orvik5_texture_demo 2>&1); then
      printf '%s\n' "$build_log" >&2
      exit 1
    fi
    case "$build_log" in
      *"ninja: no work to do."*) ;;
      *) printf '%s\n' "$build_log" >&2 ;;
    esac
    # Paths on the command line are the caller's.
    cd "$caller_dir"
    "$root/build/demo/examples/texture_demo" "$@"
    ;;
  plain)
    # GCC without a preset: the plain Release build (-O3), the module's and the host's sources
    # under the stricter warnings; then RelWithDebInfo under Debian's packaging flags, whose
    # -ffile-prefix-map rewrites __FILE__ (dpkg-buildflags, run here, maps this folder).
    install_missing "${packages[@]}" dpkg-dev
    plain_build build/plain -DCMAKE_BUILD_TYPE=Release -DORVIK5_TEXTURE_STRICT_WARNINGS=ON
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" plain_build build/debian \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ;;
  clang16)
    # Debian's newer clang, without a preset: Release, under the stricter warnings.
    install_missing "${packages[@]}" clang-16
    CXX=clang++-16 CC=clang-16 plain_build build/clang16 -DCMAKE_BUILD_TYPE=Release \
      -DORVIK5_TEXTURE_STRICT_WARNINGS=ON
    ;;
  *)
    echo "usage: ./run.sh demo [options] | test | asan | tsan | memcheck | clang | unity |" \
      "windows | msvc | aarch64 | i686 | installed | plain | clang16 | fuzz [s] | proof |" \
      "bench [options] | bench32" >&2
    exit 2
    ;;
esac
