/* A host as users write one: include the installed header, link the
 * installed library, call it. */
#include <gorv.h>

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

int main(void) {
  char line[256];
  int status, written;
  FILE *f = tmpfile();
  test();
  written = GORV_TRACE(f);
  rewind(f);
  if (fgets(line, sizeof line, f) == NULL || (int)strlen(line) != written ||
      strstr(line, "main.c") == NULL) {
    fprintf(stderr, "unexpected trace header\n");
    return 1;
  }
  fclose(f);
  status = GORV_SYSTEM("exit %d", 7);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 7) {
    fprintf(stderr, "unexpected runner status %d\n", status);
    return 1;
  }
  printf("consumer of libgorv %s: ok\n", GORV_VERSION_STRING);
  return 0;
}
