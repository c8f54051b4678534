#!/usr/bin/env bash
# Reads a test run's log where only the log socket is out of reach: ctest's
# skip summary must name exactly the tests that need it (glibc's syslog
# connects to /dev/log itself, and only a private mount namespace moves it;
# the demo shows a record too), no other, each of them skipped with a
# reason that carries WORDING, the one for the cause at hand. A summary that
# lists none of them, or reasons that lost their wording, fails.
# usage: .ci/log-skips-only.sh LOG WORDING
set -euo pipefail
log=$1 wording=$2
# One line per skipped test: its name, a tab, the reason it was given.
skips=$(sed -n 's/^gorv: skipped (\(.*\)) in [0-9]* test(s): \(.*\)$/\1\t\2/p' "$log" |
  awk -F '\t' '{ n = split($2, t, /, /); for (i = 1; i <= n; i++) { sub(/  # GetParam\(\) = .*/, "", t[i]); print t[i] "\t" $1 } }')
# The tests that need the log socket, as patterns of their names; the
# self-check names its row in the reason.
expected='LogWithoutReceiver\.WritesNothingToTheConsole
Records/Log\.RecordIsUserInfoWithIdentityPidAndMessage/.*
EveryWait/Cancellation\.ThreadUnwindsThroughTheLibrary/LogStalledSocket
Exports/EveryFailure\.ResultsAsDocumentedNothingLeftOpen/Gorvlog
demo_tells_what_happened
portable_check'
# May skip too, for the same cause: the console check of a library copy,
# which without a private mount namespace runs only where the console is
# out of this process's reach.
optional='console_uncovered_open_skips'
failed=0
if unexpected=$(cut -f1 <<<"$skips" | grep -v -x -E "$(paste -s -d '|' <<<"$expected"$'\n'"$optional")" | grep .); then
  echo "$log: tests that need no log socket skipped:"; echo "$unexpected"; failed=1
fi
while read -r pattern; do
  mine=$(awk -F '\t' -v p="^($pattern)\$" '$1 ~ p' <<<"$skips")
  if [ -z "$mine" ]; then
    echo "$log: no skip of $pattern in the summary"; failed=1
  elif wrong=$(grep -v -F "$wording" <<<"$mine"); then
    echo "$log: skips that do not say \"$wording\":"; echo "$wrong"; failed=1
  fi
done <<<"$expected"
if wrong=$(awk -F '\t' -v p="^($optional)\$" '$1 ~ p' <<<"$skips" | grep -v -F "$wording"); then
  echo "$log: skips that do not say \"$wording\":"; echo "$wrong"; failed=1
fi
if rows=$(awk -F '\t' '$1 == "portable_check" { print $2 }' <<<"$skips" |
            grep -v -F "cancelled in gorvlog on a stalled log socket: "); then
  echo "$log: the self-check skipped rows that need no log socket: $rows"; failed=1
fi
[ "$failed" = 0 ] || exit 1
grep '^gorv: ' "$log"
