/* private_dev.h - the sandbox that the tests and the demo share: a private
 * mount namespace, and in it a /dev that is a directory of the caller's, so
 * the system log and console that libgorv writes to are stand-ins.
 * Needs _GNU_SOURCE (unshare) before the first system header; C or C++. */
#ifndef GORV_PRIVATE_DEV_H
#define GORV_PRIVATE_DEV_H

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

/* Writes `text` to the file at `path`; 0 on success. */
static inline int private_dev_write(const char *path, const char *text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const size_t size = strlen(text);
  const int ok = fd >= 0 && write(fd, text, size) == (ssize_t)size;
  if (fd >= 0) close(fd);
  return ok ? 0 : -1;
}

/* Enters a private mount namespace (inside a user namespace of its own,
 * with the same ids, where there is no privilege), with "/" made private so
 * that mounts stay in it. Call it in a child. Returns NULL, or why it cannot
 * (errno tells more). */
static inline const char *enter_private_mount_namespace(void) {
  if (unshare(CLONE_NEWNS) != 0) {
    char map[64];
    const unsigned uid = (unsigned)getuid(), gid = (unsigned)getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no private mount namespace here";
    if (private_dev_write("/proc/self/setgroups", "deny") != 0) return "cannot deny setgroups";
    snprintf(map, sizeof map, "%u %u 1", uid, uid);
    if (private_dev_write("/proc/self/uid_map", map) != 0) return "cannot map the user id";
    snprintf(map, sizeof map, "%u %u 1", gid, gid);
    if (private_dev_write("/proc/self/gid_map", map) != 0) return "cannot map the group id";
  }
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, NULL) != 0) return "cannot make / private";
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
