#!/bin/bash
# A Jamf Pro policy script: removes the applications whose bundle identifiers parameter 4
# names (several separated by spaces), with the leftovers in every user's home folder.
# Jamf passes the mount point, the computer name and the user as $1 to $3.
#
# Exit status, as the policy's log judges it:
#   0  each application is gone (or was not installed: running the policy again is a no-op)
#   1  anything else: something is still there or did not run (clearvane-cli status 9, 15),
#      a refusal (3: part of macOS, or excluded in Settings), several copies of an identifier
#      (19: name the copy with --path), ...; clearvane-cli's errors and its status are above
#   2  parameter 4 is empty
set -u

cli=${CLEARVANE_CLI:-/Applications/Clearvane.app/Contents/MacOS/clearvane-cli}
log=${CLEARVANE_LOG:-/private/var/log/clearvane-jamf.log}
ids=${4:-}

if [[ -z $ids ]]; then
    echo "Parameter 4 must name the bundle identifiers to remove." >&2
    exit 2
fi

args=()
read -r -a words <<<"$ids"
for id in "${words[@]}"; do
    args+=(--bundle-id "$id")
done

"$cli" remove "${args[@]}" --missing-ok --yes --all-users --log "$log"
status=$?
if [[ $status -eq 0 ]]; then
    echo "Removed, or not installed: $ids"
    exit 0
fi
echo "clearvane-cli remove exited with status $status (see clearvane-cli remove --help)." >&2
exit 1
