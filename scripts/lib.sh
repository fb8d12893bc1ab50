# Shared by scripts/run, scripts/test and scripts/fuzz.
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
