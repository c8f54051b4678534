/* gorv-demo: a small C host that calls each libgorv function once.
 *
 * Run it from a terminal. It writes to standard output and standard error,
 * one informational record to the system log and one line to the system
 * console where the machine has them, and says whether it did.
 */
#define _POSIX_C_SOURCE 200809L

#include <gorv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
  if (got >= 0)
    printf("gorvrecv: %d bytes: \"%s\"\n", got, buf); /* zero-filled: terminated */
  else
    perror("gorvrecv");
  close(pair[0]);
  close(pair[1]);
}

/* Whether a system-log receiver takes datagrams on /dev/log: gorvlog
 * reports nothing, so the demo looks for itself. */
static int log_socket_listening(void) {
  struct sockaddr_un addr;
  int ok, fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, "/dev/log");
  ok = connect(fd, (struct sockaddr *)&addr, sizeof addr) == 0;
  close(fd);
  return ok;
}

static void show_log(void) {
  gorvlog("gorv-demo", "one informational record from the demo");
  if (log_socket_listening())
    printf("gorvlog: a system-log socket (/dev/log) was there to take the record\n");
  else
    printf("gorvlog: no system-log socket (/dev/log) here: the record went nowhere\n");
}

/* The same opening as create_sessionID's, to tell whether its line could be
 * written. */
static void show_session_id(void) {
  int id = create_sessionID();
  int fd = open("/dev/console", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    printf("create_sessionID: %d (announced on the system console)\n", id);
  } else {
    printf("create_sessionID: %d (the console could not be opened: not announced)\n", id);
  }
}

int main(int argc, char **argv) {
  (void)argc;
  test();
  show_trace_headers();
  show_checksum(argv[0]);
  show_runner();
  show_receive();
  show_log();
  show_session_id();
  return EXIT_SUCCESS;
}
