/* private_dev.h - the sandbox that the tests and the demo share: a private
 * mount namespace, and in it a /dev that is a directory of the caller's, so
 * the system log and console that libgorv writes to are stand-ins.
 * Needs _GNU_SOURCE (unshare) before the first system header; C or C++. */
#ifndef GORV_PRIVATE_DEV_H
#define GORV_PRIVATE_DEV_H

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

/* Why a test cannot run, one wording per cause, each saying what would let
 * it run. */
#define PRIVATE_DEV_WHY_CHROOT                                                          \
  "a chroot without privilege: the kernel gives a non-root process in a chroot no user " \
  "namespace (run as root, or outside the chroot, to run it)"
#define PRIVATE_DEV_WHY_USERNS_OFF                                                  \
  "user namespaces turned off (user.max_user_namespaces=0): raise it, or run as root, " \
  "to run it"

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

#endif /* GORV_PRIVATE_DEV_H */
