#!/usr/bin/env bash
# Fails when a C++ file of the project is not as .clang-format lays it out, naming
# each such file and the first lines that differ. Mend with:
#   clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${FORMAT_PACKAGES[@]}"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=0
for file in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        bad=$((bad + 1))
        echo "check-format: $file is not formatted as .clang-format says; the first difference:" >&2
        diff -u "$file" <(clang-format "$file") | sed -n '3,12p' >&2 || true
    fi
done
if [ "$bad" -ne 0 ]; then
    echo "check-format: $bad of ${#files[@]} files to format (clang-format -i FILE)" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
