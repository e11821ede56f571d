#!/usr/bin/env bash
# Builds the Debian package of Quorvel with CPack: a Release build of the
# programs and their desktop files in build-package/, then `cpack -G DEB`.
# Prints the path of the .deb. Install it with
#   sudo apt-get install ./build-package/quorvel_<version>_<arch>.deb
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"

ensure_packages

DIR=${QUORVEL_PACKAGE_DIR:-$ROOT/build-package}
# Only what the package holds is built (no tests, no benchmarks): the
# install step then must not build everything first.
cmake -S "$ROOT" -B "$DIR" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=OFF \
  -DQUORVEL_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DPython3_EXECUTABLE=/usr/bin/python3 -DQUORVEL_PYTHON_INSTALL_DIR=lib/python3/dist-packages
cmake --build "$DIR" -j"$(nproc)" --target package_contents

rm -f "$DIR"/quorvel_*.deb
(cd "$DIR" && cpack -G DEB)
deb=$(ls "$DIR"/quorvel_*.deb)
echo "Package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
# Debian's own checks of the package: an error fails the build; warnings
# and notes are printed.
lintian --fail-on error --info "$deb"
