/* gorv-demo: a small C host that calls each libgorv function once.
 *
 * Run it from a terminal. It writes to standard output and standard error.
 * The system-log record and the console line go to stand-ins in a private
 * mount namespace, and the demo shows what arrived there; where there are no
 * namespaces the console line still goes to a stand-in, and the record is
 * skipped, saying why.
 */
#define _GNU_SOURCE

#include <gorv.h>

#include "private_dev.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

static void show_trace_headers(void) {
  GORV_TRACE(stderr);
  fprintf(stderr, "a trace header names the call site\n");
  GORV_DBGTRACE(stderr);
  fprintf(stderr, "the debug variant adds a time stamp\n");
}

static void show_checksum(const char *self) {
  int result = calculate_CRC(self);
  printf("calculate_CRC returned 0x%08x\n", (unsigned)result);
}

static void show_runner(void) {
  int status;
  fflush(stdout); /* earlier lines first, also when piped */
  status = GORV_SYSTEM("echo 'hello from the shell, argument %d'; exit %d", 42, 3);
  if (status != -1 && WIFEXITED(status))
    printf("__gorvsytem: command exited with code %d\n", WEXITSTATUS(status));
  else
    perror("__gorvsytem");
}

static void show_receive(void) {
  int pair[2];
  char buf[32];
  const char *text = "over a socketpair";
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    perror("socketpair");
    return;
  }
  if (write(pair[1], text, strlen(text)) < 0) perror("write");
  int got = gorvrecv(&pair[0], buf, (int)sizeof buf - 1);
  buf[sizeof buf - 1] = '\0'; /* never received into; the rest is zero-filled */
  if (got >= 0)
    printf("gorvrecv: %d bytes: \"%s\"\n", got, buf);
  else
    perror("gorvrecv");
  close(pair[0]);
  close(pair[1]);
}

/* --- the system log and the console, in a sandbox -------------------------
 *
 * gorvlog and create_sessionID write to the machine's own log and console.
 * The demo never does: it calls them in a child with a private mount
 * namespace whose /dev is a directory of the demo's, holding a log socket
 * it reads and a console file, and reports what really arrived there.
 * Where no namespace can be had, the console is still that file, reached
 * through this program's own open (below); the log is skipped, since the C
 * library connects to /dev/log itself. */

/* Every open of "/dev/console" in this program, the library's included,
 * lands on the stand-in once one is set (see private_dev.h). */
PRIVATE_DEV_OPEN_FAMILY(demo, (void)0, (void)0)

/* A datagram socket at dir/log, as a log daemon would have, or -1. */
static int stand_in_log(const char *dir) {
  struct sockaddr_un addr;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (fd < 0 || strlen(dir) + 5 >= sizeof addr.sun_path) return -1;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s/log", dir);
  if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Logs, and tells what arrived at the stand-in log socket. */
static void show_log(int log) {
  char record[512];
  struct pollfd ready;
  ssize_t got;
  gorvlog("gorv-demo", "one informational record from the demo");
  ready.fd = log;
  ready.events = POLLIN;
  got = -1;
  if (log >= 0 && poll(&ready, 1, 2000) == 1) got = recv(log, record, sizeof record - 1, 0);
  if (got > 0) {
    record[got] = '\0';
    record[strcspn(record, "\n")] = '\0';
    printf("gorvlog: the stand-in log socket received \"%s\"\n", record);
  } else {
    printf("gorvlog: no record reached the stand-in log socket\n");
  }
}

/* Announces a session, and tells what arrived at the stand-in console. */
static void show_console(const char *console) {
  char line[512];
  FILE *f = fopen(console, "w");
  int id;
  if (f != NULL) fclose(f);
  id = create_sessionID();
  f = fopen(console, "r");
  if (f != NULL && fgets(line, sizeof line, f) != NULL) {
    printf("create_sessionID: %d, announced on the stand-in console as:\n  %s", id, line);
  } else {
    printf("create_sessionID: %d, but the stand-in console received nothing\n", id);
  }
  if (f != NULL) fclose(f);
}

/* Runs in the child: in the sandbox if it can be had, else the console
 * alone through the redirect, proven first. */
static void log_and_announce(const char *dir, int log) {
  char console[600];
  const char *failure = enter_private_dev(dir), *no_redirect;
  FILE *f;
  snprintf(console, sizeof console, "%s/console", dir);
  if (failure == NULL) {
    show_log(log);
    show_console(console);
    return;
  }
  printf("gorvlog: skipped (%s); the demo never writes to the machine's own log\n", failure);
  f = fopen(console, "w");
  if (f != NULL) fclose(f);
  no_redirect = console_redirect_to(console);
  if (no_redirect == NULL)
    show_console(console);
  else
    printf("create_sessionID: skipped (%s); the demo never writes to the machine's own console\n",
           no_redirect);
}

static void show_log_and_console(void) {
  char dir[] = "/tmp/gorv-demo-XXXXXX", path[64];
  int log, status = 0;
  pid_t child;
  if (mkdtemp(dir) == NULL) {
    perror("gorv-demo: sandbox");
    return;
  }
  log = stand_in_log(dir);
  fflush(stdout);
  child = fork();
  if (child == 0) {
    log_and_announce(dir, log);
    fflush(stdout);
    _exit(0);
  }
  if (child > 0) waitpid(child, &status, 0);
  if (log >= 0) close(log);
  snprintf(path, sizeof path, "%s/log", dir);
  remove(path);
  snprintf(path, sizeof path, "%s/console", dir);
  remove(path);
  rmdir(dir);
}

int main(int argc, char **argv) {
  (void)argc;
  test();
  show_trace_headers();
  show_checksum(argv[0]);
  show_runner();
  show_receive();
  show_log_and_console();
  return EXIT_SUCCESS;
}
