/* gorv-demo: a small C host that calls each libgorv function once.
 *
 * Run it from a terminal. It writes to standard output and standard error,
 * one informational record to the system log, and one line to the system
 * console (where the machine has one).
 */
#define _POSIX_C_SOURCE 200809L

#include <gorv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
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
  int status = GORV_SYSTEM("echo 'hello from the shell, argument %d'; exit %d", 42, 3);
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

int main(int argc, char **argv) {
  (void)argc;
  test();
  show_trace_headers();
  show_checksum(argv[0]);
  show_runner();
  show_receive();
  gorvlog("gorv-demo", "one informational record from the demo");
  printf("gorvlog: wrote one record to the system log\n");
  printf("create_sessionID: %d (announced on the system console)\n", create_sessionID());
  return EXIT_SUCCESS;
}
