#!/usr/bin/env bash
# Reads a test run's log: the skip summary of ctest must name only the tests
# that need the log socket (glibc's syslog connects to /dev/log itself, and
# only a private mount namespace moves it; the demo shows a record too), and
# every reason must carry WORDING, the one for the cause at hand.
# usage: .ci/log-skips-only.sh LOG WORDING
set -euo pipefail
log=$1 wording=$2
skipped=$(sed -n 's/^gorv: skipped (\(.*\)) in [0-9]* test(s): \(.*\)$/\2/p' "$log" |
  tr ',' '\n' | sed -e 's/^ *//' -e 's/  # GetParam() = .*//')
# The self-check names its rows in the reason.
rows=$(sed -n 's/^gorv: skipped (\(.*\)) in [0-9]* test(s): portable_check$/\1/p' "$log")
if echo "$skipped" | grep -v -x -E 'Records/Log\.RecordIsUserInfoWithIdentityPidAndMessage/.*|LogWithoutReceiver\.WritesNothingToTheConsole|Exports/EveryFailure\.ResultsAsDocumentedNothingLeftOpen/Gorvlog|EveryWait/Cancellation\.ThreadUnwindsThroughTheLibrary/LogStalledSocket|demo_tells_what_happened|portable_check' | grep . ||
   echo "$rows" | grep -v -E '^(cancelled in gorvlog on a stalled log socket: |$)'; then
  echo "$log: tests that need no log socket skipped (above)"; exit 1
fi
if grep '^gorv: skipped' "$log" | grep -v -F "$wording"; then
  echo "$log: skips that do not say \"$wording\" (above)"; exit 1
fi
grep '^gorv: ' "$log"
