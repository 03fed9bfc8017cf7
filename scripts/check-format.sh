#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format
# (configured by .clang-format at the root) makes of it. To fix:
#   git ls-files '*.cc' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror
