#!/bin/bash
# A Munki uninstall_script (pkginfo: uninstall_method "uninstall_script"): removes the
# application with the bundle identifier below, with the leftovers in every user's home folder.
# Munki treats exit status 0 as success; an application already gone is success too.
set -u

bundle_id=${CLEARVANE_BUNDLE_ID:-com.example.foo}
cli=${CLEARVANE_CLI:-/Applications/Clearvane.app/Contents/MacOS/clearvane-cli}

exec "$cli" remove --bundle-id "$bundle_id" --missing-ok --yes --all-users
