/* private_dev.h - the sandbox that the tests and the demo share: a private
 * mount namespace, and in it a /dev that is a directory of the caller's, so
 * the system log and console that libgorv writes to are stand-ins; and a
 * stand-in console reached without a mount, through an interposed open.
 * Needs _GNU_SOURCE (unshare) before the first system header; C or C++. */
#ifndef GORV_PRIVATE_DEV_H
#define GORV_PRIVATE_DEV_H

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Why a test cannot run, one wording per cause, each saying what would let
 * it run. */
#define PRIVATE_DEV_WHY_CHROOT                                                          \
  "a chroot without privilege: the kernel gives a non-root process in a chroot no user " \
  "namespace (run as root, or outside the chroot, to run it)"
#define PRIVATE_DEV_WHY_USERNS_OFF                                                  \
  "user namespaces turned off (user.max_user_namespaces=0): raise it, or run as root, " \
  "to run it"
#define PRIVATE_DEV_WHY_NO_DEVPTS \
  "no devpts (no pseudo-terminal from /dev/ptmx): mount devpts on /dev/pts to run it"
#define PRIVATE_DEV_WHY_NO_REDIRECT                                                      \
  "an open of /dev/console does not reach the stand-in console through this program's " \
  "own open (a probe missed it), so nothing is sent there (link the program dynamically " \
  "to run it)"

/* Writes `text` to the file at `path`; 0 on success. */
static inline int private_dev_write(const char *path, const char *text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const size_t size = strlen(text);
  const int ok = fd >= 0 && write(fd, text, size) == (ssize_t)size;
  if (fd >= 0) close(fd);
  return ok ? 0 : -1;
}

/* Whether the mount on "/" whose mount point is "/" itself (a bind of the
 * root over itself, seen before it is entered) is in a peer group: 1 if
 * so, 0 if not, -1 if there is no such line (or no /proc). */
static inline int private_dev_root_bind_shared(void) {
  char line[2048];
  int shared = -1;
  FILE *f = fopen("/proc/self/mountinfo", "re");
  if (f == NULL) return -1;
  while (fgets(line, sizeof line, f) != NULL) {
    char root[1024], point[1024];
    const char *fields = strstr(line, " - "), *peer = strstr(line, " shared:");
    if (sscanf(line, "%*d %*d %*s %1023s %1023s", root, point) != 2) continue;
    if (strcmp(point, "/") == 0 && strcmp(root, "/") != 0)
      shared = peer != NULL && fields != NULL && peer < fields;
  }
  fclose(f);
  return shared;
}

/* In a chroot whose "/" is no mount point (a plain build chroot), "/" can
 * be made private only once it is one: the root is bound over itself and
 * entered. That bind would show in the machine's own namespace where the
 * mount holding the chroot is shared with it, so it is made once without
 * the mounts under it and looked at first, then taken away again (which
 * takes any copy in the machine's namespace with it): if it was shared,
 * the reason is returned. Otherwise the whole tree (/proc and the like)
 * is bound and entered.
 * Returns NULL, or why it cannot. */
static inline const char *private_dev_bind_root(void) {
  int shared;
  if (mount("/", "/", NULL, MS_BIND, NULL) != 0) return "cannot bind / over itself (a chroot)";
  shared = private_dev_root_bind_shared();
  /* ".." at the root steps onto the topmost mount there: the probe. */
  (void)umount2("/..", 0);
  if (shared != 0)
    return shared > 0 ? "the chroot lies on a mount shared with the machine's own: binding / "
                        "over itself would show there"
                      : "cannot read /proc/self/mountinfo in a chroot whose / is no mount point";
  if (mount("/", "/", NULL, MS_BIND | MS_REC, NULL) != 0) return "cannot bind / over itself (a chroot)";
  if (chdir("/..") != 0 || chroot(".") != 0 || chdir("/") != 0) return "cannot enter / bound over itself";
  return NULL;
}

/* Whether "/" is no mount point, as in a plain chroot: /proc/self/mountinfo
 * then shows no mount at "/". */
static inline int private_dev_in_chroot(void) {
  char line[2048];
  int root_mount = 0;
  FILE *f = fopen("/proc/self/mountinfo", "re");
  if (f == NULL) return 0;
  while (fgets(line, sizeof line, f) != NULL) {
    char point[1024];
    if (sscanf(line, "%*d %*d %*s %*s %1023s", point) == 1 && strcmp(point, "/") == 0) root_mount = 1;
  }
  fclose(f);
  return !root_mount;
}

/* Why no user namespace could be had, after unshare failed with `error`
 * (0: not known). */
static inline const char *private_dev_why_no_namespace(int error) {
  static char generic[128];
  char limit[32] = "";
  FILE *f = fopen("/proc/sys/user/max_user_namespaces", "re");
  if (f != NULL) {
    if (fgets(limit, sizeof limit, f) == NULL) limit[0] = '\0';
    fclose(f);
  }
  if (error == ENOSPC || strcmp(limit, "0\n") == 0) return PRIVATE_DEV_WHY_USERNS_OFF;
  if (geteuid() != 0 && private_dev_in_chroot()) return PRIVATE_DEV_WHY_CHROOT;
  snprintf(generic, sizeof generic, "no private mount namespace here (unshare: %s)",
           error != 0 ? strerror(error) : "refused");
  return generic;
}

/* Enters a private mount namespace (inside a user namespace of its own,
 * with the same ids, where there is no privilege), with "/" made private so
 * that mounts stay in it. Call it in a child. Returns NULL, or why it cannot
 * (errno tells more). */
static inline const char *enter_private_mount_namespace(void) {
  if (unshare(CLONE_NEWNS) != 0) {
    char map[64];
    const unsigned uid = (unsigned)getuid(), gid = (unsigned)getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return private_dev_why_no_namespace(errno);
    if (private_dev_write("/proc/self/setgroups", "deny") != 0) return "cannot deny setgroups";
    snprintf(map, sizeof map, "%u %u 1", uid, uid);
    if (private_dev_write("/proc/self/uid_map", map) != 0) return "cannot map the user id";
    snprintf(map, sizeof map, "%u %u 1", gid, gid);
    if (private_dev_write("/proc/self/gid_map", map) != 0) return "cannot map the group id";
  }
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, NULL) != 0) {
    const char *why;
    if (errno != EINVAL) return "cannot make / private";
    why = private_dev_bind_root();
    if (why != NULL) return why;
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, NULL) != 0) return "cannot make / private";
  }
  return NULL;
}

/* The same, then `dir` bound over /dev. Returns NULL, or why it cannot. */
static inline const char *enter_private_dev(const char *dir) {
  const char *why = enter_private_mount_namespace();
  if (why != NULL) return why;
  if (mount(dir, "/dev", "none", MS_BIND, NULL) != 0) return "cannot bind a directory over /dev";
  return NULL;
}

/* --- a stand-in console without a mount ----------------------------------
 * The library opens "/dev/console" through its open import. A program that
 * defines open and open64 itself (PRIVATE_DEV_OPEN below) sends each open
 * of that path to the stand-in while one is set, and counts them. */
#ifdef __cplusplus
#  define PRIVATE_DEV_SHARED inline /* one stand-in for all of a program's files */
#else
#  define PRIVATE_DEV_SHARED static inline
#endif
PRIVATE_DEV_SHARED char *console_stand_in(void) {
  static char path[700];
  return path;
}
PRIVATE_DEV_SHARED int *console_redirects(void) {
  static int count;
  return &count;
}
static inline const char *console_redirected(const char *path) {
  if (console_stand_in()[0] == '\0' || strcmp(path, "/dev/console") != 0) return path;
  ++*console_redirects();
  return console_stand_in();
}

#ifdef __cplusplus
#  define PRIVATE_DEV_EXTERN_C extern "C"
#else
#  define PRIVATE_DEV_EXTERN_C
#endif
/* Defines the open-like call `symbol` as `fn` (the symbol named outright,
 * whatever the headers make of open under 64-bit offsets): `before` runs
 * first (a statement that may return -1, errno set), then the kernel's
 * openat on the path, redirected if it is the console (the mode read only
 * where the flags carry one; large files allowed, as open64 and musl's
 * open ask), then `after`, with the result in `fd`. PRIVATE_DEV_OPENAT
 * does the same for an openat-like call, relative to its `dirfd`. */
#define PRIVATE_DEV_OPEN(fn, symbol, before, after) \
  PRIVATE_DEV_OPEN_IN(fn, symbol, (const char *path, int flags, ...), AT_FDCWD, before, after)
#define PRIVATE_DEV_OPENAT(fn, symbol, before, after) \
  PRIVATE_DEV_OPEN_IN(fn, symbol, (int dirfd, const char *path, int flags, ...), dirfd, before, after)
#define PRIVATE_DEV_OPEN_IN(fn, symbol, parameters, dir, before, after)                 \
  PRIVATE_DEV_EXTERN_C int fn parameters __asm__(symbol);                               \
  PRIVATE_DEV_EXTERN_C int fn parameters {                                              \
    mode_t mode = 0;                                                                    \
    int fd;                                                                             \
    before;                                                                             \
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {                   \
      va_list args;                                                                     \
      va_start(args, flags);                                                            \
      mode = va_arg(args, mode_t);                                                      \
      va_end(args);                                                                     \
    }                                                                                   \
    fd = (int)syscall(SYS_openat, dir, console_redirected(path), flags | O_LARGEFILE,   \
                      mode);                                                            \
    after;                                                                              \
    return fd;                                                                          \
  }

/* Sets `path` as the stand-in console and proves that an open of
 * "/dev/console" through each open the library can bind to (looked up as
 * its imports are) lands there: a read-only, non-blocking probe, which
 * writes nothing wherever it lands. Returns NULL, or why not (the stand-in
 * is then unset, and the caller must not call the library). */
static inline const char *console_redirect_to(const char *path) {
  static const char *const names[] = {"open", "open64"};
  struct stat want, got;
  size_t i;
  int proved = 0;
  snprintf(console_stand_in(), 700, "%s", path);
  if (stat(path, &want) != 0) {
    console_stand_in()[0] = '\0';
    return "the stand-in console is missing";
  }
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    typedef int (*open_fn)(const char *, int, ...);
    open_fn probe;
    void *found = dlsym(RTLD_DEFAULT, names[i]);
    int fd;
    if (found == NULL) continue; /* a C library without it: nothing binds to it */
    memcpy(&probe, &found, sizeof probe);
    fd = probe("/dev/console", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &got) != 0 || got.st_dev != want.st_dev || got.st_ino != want.st_ino) {
      if (fd >= 0) close(fd);
      console_stand_in()[0] = '\0';
      return PRIVATE_DEV_WHY_NO_REDIRECT;
    }
    close(fd);
    proved = 1;
  }
  *console_redirects() = 0;
  if (!proved) console_stand_in()[0] = '\0';
  return proved ? NULL : PRIVATE_DEV_WHY_NO_REDIRECT;
}

#endif /* GORV_PRIVATE_DEV_H */
