#include "support.h"

#include "check_support.h"
#include "private_dev.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gorvtest {

namespace {

void remove_tree(const std::string &path) {
  DIR *dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st;
      // lstat, not stat: a symbolic link to a directory is unlinked itself, and nothing behind it
      // is touched.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        remove_tree(child);
      else
        unlink(child.c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

// Exit status that run_child reads as skipped, so a body must not end its child with it for
// another reason.
constexpr int kSkipStatus = 77;

}  // namespace

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp then overwrites the six X's in place, hence the
  // writable string.
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                      "/gorv-test-XXXXXX";
  if (mkdtemp(&templ[0]) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = templ;
}

TempDir::~TempDir() { remove_tree(path_); }

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file and an empty one both give an empty string; exists tells them apart.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int open_fd_count() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    // No /proc: each possible descriptor asked in turn.
    rlimit limit{};
    const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
    for (rlim_t fd = 0; fd < most; ++fd)
      if (fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++count;
    return count;
  }
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// The inner block must close before read_file, since its end is what puts standard output back.
std::string capture_stdout(const std::function<void()> &body) {
  TempDir dir;
  const std::string path = dir.file("stdout");
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  {
    // Put back however `body` ends: a cancelled thread unwinds through
    // here, and a destructor must not act on a cancel still pending.
    struct Restore {
      int saved;
      ~Restore() {
        int state;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        stdout_restore(saved);
        pthread_setcancelstate(state, nullptr);
      }
    } restore{stdout_redirect(out)};
    close(out);
    body();
  }
  return read_file(path);
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string padded(long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*ld", width, value);
  return text;
}

// Marks the child failed and lets the body continue. If the report cannot be written, status 2
// still makes the run fail.
void Child::fail(const std::string &what) {
  failed_ = true;
  const std::string line = what + "\n";
  if (write(fd_, line.data(), line.size()) < 0) child_exit(2);
}

void Child::skip(const std::string &why) {
  if (write(fd_, why.data(), why.size()) < 0) child_exit(2);
  child_exit(kSkipStatus);
}

std::string read_all(int fd) {
  std::string all;
  char chunk[512];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(got));
  return all;
}

std::string read_back(FILE *stream) {
  std::rewind(stream);  // flushes, and puts the descriptor back at the start
  return read_all(fileno(stream));
}

const char *name_of(StreamState state) {
  return state == StreamState::fresh ? "fresh stream" : "stream already writing";
}

Written written_by(const std::function<int(FILE *)> &write, StreamState state) {
  // Buffered, not flushed: the header lands beside it in the buffer.
  static const char kBefore[] = "written before\n";
  FILE *stream = std::tmpfile();
  const bool writing = state == StreamState::writing;
  if (writing) std::fputs(kBefore, stream);
  const int result = write(stream);
  Written out{result, read_back(stream)};
  std::fclose(stream);
  // What came before is cut off only where it reached the file intact.
  if (writing && out.bytes.compare(0, sizeof kBefore - 1, kBefore) == 0)
    out.bytes.erase(0, sizeof kBefore - 1);
  return out;
}

// The low three bits of the pid pick the colour: for 42, 42 & 7 is 2, giving 33, and the pid
// column reads "   42".
std::string expected_header(long pid, const std::string &stamp, const std::string &middle) {
  return "\x1b[1m\x1b[40;" + std::to_string(31 + (pid & 7)) + "m[" + stamp + padded(pid, 5) +
         " " + middle + "]:::\x1b[0m";
}

namespace {

// Forks a child that runs `body`, first entering a private mount namespace
// when `isolate` is set, under a guard alarm when `guard_seconds` is not 0.
ChildRun run_child(const std::function<void(Child &)> &body, bool isolate,
                   unsigned guard_seconds) {
  ChildRun run;
  int pipefd[2];
  // Close-on-exec keeps a program started by the body from holding the write end, which would
  // delay the parent's end of file.
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    run.report = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  // Empties the stdio buffers first; otherwise the child inherits pending output and its own flush
  // prints it twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipefd[0]);
    Child self(pipefd[1]);
    if (guard_seconds != 0) alarm(guard_seconds);  // SIGALRM's default action ends it
    if (isolate) {
      const char *why = enter_private_mount_namespace();
      if (why != nullptr) self.skip(why);
    }
    body(self);
    std::fflush(nullptr);
    child_exit(self.failed() ? 1 : 0);
  }
  // The parent's copy of the write end has to go, or read_all would never see end of file.
  close(pipefd[1]);
  if (child < 0) {
    run.report = std::string("fork: ") + std::strerror(errno);
    close(pipefd[0]);
    return run;
  }
  // Read before waiting: a child whose report overfills the pipe blocks in write until someone
  // reads, and would never exit.
  run.report = read_all(pipefd[0]);
  close(pipefd[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal's text is added to failures already reported. The raw status appears only when the
  // report is empty, so exit status 2 shows as 512.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipStatus) {
    run.skipped = true;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.passed = true;
  } else if (WIFSIGNALED(status)) {
    run.report += "child killed by signal " + std::to_string(WTERMSIG(status));
    if (guard_seconds != 0 && WTERMSIG(status) == SIGALRM)
      run.report += " (guard alarm: it never finished)";
  } else if (run.report.empty()) {
    run.report = "child failed, status " + std::to_string(status);
  }
  return run;
}

}  // namespace

ChildRun run_isolated(const std::function<void(Child &)> &body, unsigned guard_seconds) {
  return run_child(body, true, guard_seconds);
}

ChildRun run_guarded(const std::function<void(Child &)> &body, unsigned guard_seconds) {
  return run_child(body, false, guard_seconds);
}

ChildRun run_with_console(const std::string &console, const std::function<void(Child &)> &body,
                          unsigned guard_seconds, bool opens_console) {
  return run_child(
      [&](Child &self) {
        // A missing console is made for the probe alone.
        const bool missing = !exists(console);
        if (missing) write_file(console, "");
        const char *why = console_redirect_to(console.c_str());
        // Removed before the body runs, so that the body finds the console missing, as its test
        // intended.
        if (missing) unlink(console.c_str());
        if (why != nullptr) self.skip(why);
        body(self);
        // Reached only when the body returns; it fails a body whose checks passed without the
        // console being opened.
        if (opens_console && *console_redirects() == 0)
          self.fail("no open of /dev/console reached the stand-in");
      },
      false, guard_seconds);
}

bool bind_over(const std::string &source, const std::string &target, std::string *error) {
  // MS_REC carries along mounts below the source. The error string is written only on failure.
  if (mount(source.c_str(), target.c_str(), "none", MS_BIND | MS_REC, nullptr) == 0) return true;
  *error = "bind " + source + " over " + target + ": " + std::strerror(errno);
  return false;
}

}  // namespace gorvtest
