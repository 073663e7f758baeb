#!/usr/bin/env bash
# older_version.sh X.Y.Z: a version lower than X.Y.Z, for the package the
# upgrade test upgrades from (X.Y.Z-1, else X.(Y-1).99, else (X-1).99.99).
set -eu
IFS=. read -r major minor patch <<<"$1"
if [ "$patch" -gt 0 ]; then echo "$major.$minor.$((patch - 1))"
elif [ "$minor" -gt 0 ]; then echo "$major.$((minor - 1)).99"
elif [ "$major" -gt 0 ]; then echo "$((major - 1)).99.99"
else echo "older_version.sh: nothing is older than $1" >&2; exit 1
fi
