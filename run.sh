#!/usr/bin/env bash
# Builds Pixlette and starts it. Arguments go to the program: [ORIGINALS [DEST]].
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pixlette
exec build/bin/pixlette "$@"
