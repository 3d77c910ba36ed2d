#!/bin/sh
# Runs a command with its temporary folder (TMPDIR) on a file system that keeps whole seconds: ext4
# with 128-byte inodes, in an image under <folder>, loop-mounted in a mount namespace of the command's
# own. The mount goes with the namespace when the command ends, however it ends (a crash or a kill
# included), and the loop device with the mount. The command gets <seconds> before it is killed.
# Exits 77, saying why, where the file system cannot be had: not root, a tool missing, or mounting not
# allowed.
#
# usage: whole_seconds.sh <folder> <seconds> <command> [argument...]
set -u

if [ $# -lt 3 ]; then
    echo "usage: $0 <folder> <seconds> <command> [argument...]" >&2
    exit 2
fi
base=$1
seconds=$2
shift 2

skip() {
    echo "skipped: $1; these tests need root and a loop-mounted ext4 image with whole-second times"
    exit 77
}

[ "$(id -u)" = 0 ] || skip "not run as root"
for tool in mkfs.ext4 unshare mount timeout truncate; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
done

unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made"
mkdir -p "$base" || exit 1
work=$(mktemp -d "$base/whole-seconds.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

truncate -s 64M "$work/image" || exit 1
# "128-byte inodes cannot handle dates beyond 2038": that is the point.
timeout 120 mkfs.ext4 -q -F -I 128 "$work/image" >/dev/null 2>&1 || skip "mkfs.ext4 -I 128 failed"
mkdir "$work/mount" || exit 1

# The inner shell expands its own variables.
# shellcheck disable=SC2016
timeout -k 10 "$seconds" unshare --mount --propagation private sh -c '
    image=$1 mount=$2
    shift 2
    mount -o loop "$image" "$mount" 2>/dev/null || exit 77
    touch "$mount/probe" && changed=$(stat -c %z "$mount/probe") && rm "$mount/probe" || exit 1
    case "$changed" in
    *.000000000*) ;;
    *) echo "the mounted file system keeps times finer than seconds ($changed)" >&2; exit 1 ;;
    esac
    echo "on ext4 with 128-byte inodes at $mount"
    TMPDIR=$mount exec "$@"
' sh "$work/image" "$work/mount" "$@"
status=$?
case $status in
77) skip "the image could not be loop-mounted" ;;
124 | 137) echo "killed after $seconds seconds" >&2 ;;
esac
exit "$status"
