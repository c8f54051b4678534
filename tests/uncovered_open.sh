#!/bin/sh
# Runs a console case of PROGRAM against a copy of the library whose console
# open goes through a name that no test program defines (FIXTURE, a folder
# holding that copy as libgorv.so): the case must skip, naming that name,
# and nothing may be written. Where a private mount namespace can be had,
# a file of this check's is bound over /dev/console first, so that an open
# the probe let through would show there rather than reach the machine;
# where none can, the check runs where the console is no device this
# process may write (a plain file there is watched instead), and otherwise
# skips (status 77), saying why.
# usage: uncovered_open.sh PROGRAM FIXTURE NAME WORK
set -u
program=$1 fixture=$2 name=$3 work=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
seen="$work/console"
: >"$seen"
case_filter='SessionId.ConsoleLineIsByteExactAndAppended'
inner='mount --bind "$0" /dev/console 2>/dev/null || echo "(/dev/console not bound over)"
LD_LIBRARY_PATH="$1" exec "$2" --gtest_filter="$3"'
if unshare -m --propagation private true 2>/dev/null; then
  out=$(unshare -m --propagation private sh -c "$inner" "$seen" "$fixture" "$program" "$case_filter" 2>&1)
elif unshare -r -m --propagation private true 2>/dev/null; then
  out=$(unshare -r -m --propagation private sh -c "$inner" "$seen" "$fixture" "$program" "$case_filter" 2>&1)
else
  # Nothing can be bound over the console here: where it is a device this
  # process may write, a probe that let the renamed open through would
  # reach the machine's console. A plain file there (a build chroot's) is
  # watched instead.
  if [ -c /dev/console ] && [ -w /dev/console ]; then
    if [ "$(cat /proc/sys/user/max_user_namespaces 2>/dev/null)" = 0 ]; then
      echo "skipped: user namespaces turned off (user.max_user_namespaces=0): raise it, or run as root, to run it"
    else
      echo "skipped: no private mount namespace here (unshare: refused)"
    fi
    exit 77
  fi
  echo "(no private mount namespace; /dev/console is no device this process may write)"
  [ ! -f /dev/console ] || seen=/dev/console
  size_before=$(wc -c <"$seen")
  out=$(LD_LIBRARY_PATH="$fixture" "$program" --gtest_filter="$case_filter" 2>&1)
fi
status=0
# Only a line of its own: the case's skip is this check passing, and the
# run's skip summary must not count it.
reason=$(printf '%s\n' "$out" | sed -n '/: Skipped$/{n;p;}')
case $reason in
  *"through $name "*|*"through $name,"*) echo "as it must, the case skipped: $reason" ;;
  *) printf '%s\n' "$out" | sed 's/^/  | /; s/Skipped$/Skipped./'
     echo "FAILED: the case against the copy whose console open is $name did not skip naming it"
     status=1 ;;
esac
if [ "$(wc -c <"$seen")" != "${size_before:-0}" ]; then
  echo "FAILED: written to /dev/console:"; cat "$seen"; status=1
fi
exit $status
