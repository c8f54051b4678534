#!/bin/sh
# Runs a console case of PROGRAM against a copy of the library whose console
# open goes through a name that no test program defines (FIXTURE, a folder
# holding that copy as libgorv.so): the case must skip, naming that name,
# and nothing may be written. Where a private mount namespace can be had,
# a file of this check's is bound over /dev/console first, so that an open
# the probe let through would show there rather than reach the machine.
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
  echo "(no private mount namespace: the probe's read-only open alone)"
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
if [ -s "$seen" ]; then
  echo "FAILED: written to /dev/console:"; cat "$seen"; status=1
fi
exit $status
