#!/usr/bin/env bash
# Installs what is missing and builds the Debian package of Parvula (release preset):
# build/release/parvula_<version>_<arch>.deb, to install with `sudo apt install ./<that file>`.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target package
ls -1 "$PWD"/build/release/parvula_*.deb
