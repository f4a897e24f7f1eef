#!/bin/bash
# A Munki installcheck_script: exits 0 when the application with the bundle identifier below
# is not installed (so Munki installs it), 1 when a copy is installed.
set -u -o pipefail

bundle_id=${CLEARVANE_BUNDLE_ID:-com.example.foo}
cli=${CLEARVANE_CLI:-/Applications/Clearvane.app/Contents/MacOS/clearvane-cli}

# The third column of list is the bundle identifier.
if ! ids=$("$cli" list | cut -f3); then
    exit 1
fi
while IFS= read -r id; do
    if [[ ${id,,} == "${bundle_id,,}" ]]; then
        exit 1
    fi
done <<<"$ids"
exit 0
