#!/bin/bash
# Removes each application named by its bundle identifier, one call each, for every user with a
# home folder; reports each and exits with the first status that was not 0 (0 when all are done).
# Usage: remove-each.sh ID...
set -u

cli=${CLEARVANE_CLI:-/Applications/Clearvane.app/Contents/MacOS/clearvane-cli}
worst=0
for id in "$@"; do
    "$cli" remove --bundle-id "$id" --missing-ok --yes --all-users -q
    status=$?
    echo "$id: status $status"
    if [[ $worst -eq 0 ]]; then
        worst=$status
    fi
done
exit "$worst"
