// A host thread cancelled while it waits inside the library unwinds
// through it: the destructors of the host's frame run and the join gives
// PTHREAD_CANCELED. If an export were noexcept, the caller's frame would
// have no unwind entry for the call and the thread would skip its
// destructors or end in std::terminate; each case runs in a child, so that
// shows as a failure, not as a dead test run.
#include <gtest/gtest.h>

#include <cstring>

struct cancel_wait;
void mark_cleaned(cancel_wait *w);

// Lives in the frame that calls the library, see CANCEL_OBSERVER.
struct MarksCleaned {
  cancel_wait *wait;
  ~MarksCleaned() { mark_cleaned(wait); }
};
#define CANCEL_OBSERVER(w) const MarksCleaned gorv_observer{w}

#include "cancel_cases.h"
#include "support.h"

void mark_cleaned(cancel_wait *w) { w->cleaned = 1; }

// The console cases' stand-in is reached through these.
GORV_INTERPOSE_OPENS((void)0, (void)0)

namespace {

void *destructor_body(void *arg) {
  auto *w = static_cast<cancel_wait *>(arg);
  sem_post(&w->entered);
  w->kind->wait(w);
  return CANCEL_RETURNED;
}

void leave(int status) { gorvtest::child_exit(status); }

class Cancellation : public ::testing::TestWithParam<size_t> {};

TEST_P(Cancellation, ThreadUnwindsThroughTheLibrary) {
  const cancel_case &c = cancel_cases[GetParam()];
  if (GORV_SANITIZED)
    GTEST_SKIP() << "AddressSanitizer's runtime misreads the stack that a forced unwind leaves "
                    "(a stack-buffer-underflow in its own sigaltstack call)";
  gorvtest::TempDir dir;
  char why[256] = "";
  // Judged only where the same wait made through the C library alone
  // unwinds (clang, for one, takes stdio calls for nothrow in C++).
  const int plain = cancel_run(&c, 0, dir.path().c_str(), destructor_body, leave, 10, why, sizeof why);
  if (plain < 0) GTEST_SKIP() << why;
  if (plain == 0)
    GTEST_SKIP() << "the C library alone does not unwind here (plain " << c.plain << ": " << why
                 << ")";
  EXPECT_EQ(cancel_run(&c, 1, dir.path().c_str(), destructor_body, leave, 10, why, sizeof why), 1)
      << c.name << ": " << why;
}

std::string case_name(const ::testing::TestParamInfo<size_t> &info) {
  return cancel_cases[info.param].id;
}

INSTANTIATE_TEST_SUITE_P(EveryWait, Cancellation, ::testing::Range<size_t>(0, CANCEL_CASE_COUNT),
                         case_name);

}  // namespace
