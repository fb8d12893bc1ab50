# Shared by scripts/run, scripts/test, scripts/soak and scripts/fuzz.
# Installs Debian packages once; a second call with everything present is quick.

RUN_PACKAGES="build-essential cmake ninja-build pkg-config qtbase5-dev libqt5sql5-sqlite libqt5sql5-odbc qttranslations5-l10n unixodbc-dev libmseed-dev libpugixml-dev zlib1g-dev"
TEST_PACKAGES="$RUN_PACKAGES mold fonts-dejavu-core xvfb openbox clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libmseed-doc postgresql libqt5sql5-psql odbcinst libsqliteodbc"

install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

# The sanitizer tree of scripts/test and scripts/soak, configured in build/test.
# clang (which the fuzzers need anyway) compiles the Qt sources in about
# half of GCC's time and loads precompiled Qt headers cheaply; -O1 as the
# sanitizers' authors advise, and line tables only: the reports still name
# file and line.
configure_test_build() {
  CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
}

# The environment the tests of the sanitizer tree run in (from the root of
# the tree's sources).
export_test_env() {
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
}

# The libFuzzer tree of scripts/fuzz, configured in build/fuzz. -O1 and line
# tables, as in the test build: the reports keep file and line.
configure_fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
}
