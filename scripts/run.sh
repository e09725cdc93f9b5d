#!/usr/bin/env bash
# Builds tessera and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja
cmake --build build
if [ -x build/app/tessera ]; then
  exec build/app/tessera
else
  exec build/cli/tessera-cli --help
fi
