#!/bin/sh
# Lays out, on the host, what a program of the user would plant for the elevated updater: links at
# the places the updater creates or empties, each leading to a victim folder that must stay whole.
# Wine cannot make junctions, but it follows host symbolic links as Windows follows junctions.
#   link_cases.sh ROOT WINEPREFIX
set -e
root=$1 prefix=$2
rm -rf "$root"
victim() {
    mkdir -p "$1/sub"
    echo 'keep me' >"$1/precious.txt"
    echo 'keep me too' >"$1/sub/inner.txt"
    # A journal of the attacker's: read through a link, it would move the installation's files.
    printf 'F /Tolva.exe\nD /manager.exe\nK 9.0.0\n' >"$1/journal.txt"
}
for case in work stale backup temp; do
    mkdir -p "$root/$case/install"
    victim "$root/$case/victim"
done
ln -s "$root/work/victim" "$root/work/install/~update-work"
mkdir -p "$root/stale/install/~update-work/files"
ln -s "$root/stale/victim" "$root/stale/install/~update-work/old"
ln -s "$root/stale/victim/precious.txt" "$root/stale/install/~update-work/filelink"
ln -s "$root/stale/victim" "$root/stale/install/~update-work/files/lang"
ln -s "$root/backup/victim" "$root/backup/install/~update-backup"
# The places an updater once used in the user's temporary folder.
temp=$(ls -d "$prefix"/drive_c/users/*/Temp 2>/dev/null | grep -v /Public/ | head -n 1)
if [ -n "$temp" ]; then
    rm -rf "$temp/TolvaUpdate"
    ln -s "$root/temp/victim" "$temp/TolvaUpdate"
    
fi
