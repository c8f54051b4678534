/* Loads and unloads libgorv in a process that does not link it, so the
 * loader really maps it, runs whatever load-time code it has, and unmaps it
 * again; nothing may reach standard output or error meanwhile.
 * usage: gorv-load-check LIBRARY */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  char capture[] = "/tmp/gorv-load-XXXXXX", seen[256];
  int out, saved_out, saved_err, fail = 0;
  ssize_t got;
  void *handle;
  void (*fn)(void);
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != NULL) {
    fprintf(stderr, "the library is loaded already: this check proves nothing\n");
    return 1;
  }
  out = mkstemp(capture);
  if (out < 0) return 2;
  unlink(capture);
  fflush(NULL);
  saved_out = dup(1);
  saved_err = dup(2);
  dup2(out, 1);
  dup2(out, 2);

  handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle != NULL) {
    *(void **)&fn = dlsym(handle, "test");
    if (fn != NULL) fn();
    dlclose(handle);
  }
  fflush(NULL);
  dup2(saved_out, 1);
  dup2(saved_err, 2);

  if (handle == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  if (fn == NULL) fail = 1, fprintf(stderr, "no export named test\n");
  if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != NULL) {
#if defined(__GLIBC__)
    fail = 1, fprintf(stderr, "still loaded after dlclose: unloading was not checked\n");
#else
    printf("this C library never unloads (musl's dlclose keeps every library, by design)\n");
#endif
  }
  got = pread(out, seen, sizeof seen - 1, 0);
  if (got != 0) {
    seen[got > 0 ? got : 0] = '\0';
    fail = 1;
    fprintf(stderr, "loading or unloading wrote: %s\n", seen);
  }
  close(out);
  if (!fail) printf("loaded, called test(), unloaded: nothing written\n");
  return fail;
}
