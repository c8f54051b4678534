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
#include <link.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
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
#define PRIVATE_DEV_WHY_NO_PROC \
  "no /proc (nothing mounted there): mount proc on /proc to run it"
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
    char *fields = line, *peer = line;
    if (sscanf(line, "%*d %*d %*s %1023s %1023s", root, point) != 2) continue;
    /* " shared:" before the " - " that ends the optional fields. */
    while (*fields != '\0' && strncmp(fields, " - ", 3) != 0) ++fields;
    while (peer < fields && strncmp(peer, " shared:", 8) != 0) ++peer;
    if (strcmp(point, "/") == 0 && strcmp(root, "/") != 0) shared = *fields != '\0' && peer < fields;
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
                      : PRIVATE_DEV_WHY_NO_PROC;
  if (mount("/", "/", NULL, MS_BIND | MS_REC, NULL) != 0) return "cannot bind / over itself (a chroot)";
  if (chdir("/..") != 0 || chroot(".") != 0 || chdir("/") != 0) return "cannot enter / bound over itself";
  return NULL;
}

/* Whether "/" is a chroot's: /proc/self/mountinfo shows no mount at "/"
 * (a plain chroot), or the one there is a directory of another file system
 * bound there (as schroot sets one up). */
static inline int private_dev_in_chroot(void) {
  char line[2048];
  int root_mount = 0, bound = 0;
  FILE *f = fopen("/proc/self/mountinfo", "re");
  if (f == NULL) return 0;
  while (fgets(line, sizeof line, f) != NULL) {
    char root[1024], point[1024];
    if (sscanf(line, "%*d %*d %*s %1023s %1023s", root, point) == 2 && strcmp(point, "/") == 0) {
      root_mount = 1;
      bound = strcmp(root, "/") != 0;
    }
  }
  fclose(f);
  return !root_mount || bound;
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
    if (private_dev_write("/proc/self/setgroups", "deny") != 0)
      return access("/proc/self", F_OK) == 0 ? "cannot deny setgroups" : PRIVATE_DEV_WHY_NO_PROC;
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
 * The library opens "/dev/console" through whichever open its C library
 * and compiler made of its call: open64, open, or with fortification
 * __open64_2 and the like. A program that defines them all itself
 * (PRIVATE_DEV_OPEN_FAMILY below) sends each open of that path to the
 * stand-in while one is set, and counts them. */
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
/* Why the last console_redirect_to refused, naming the open it could not
 * prove. */
PRIVATE_DEV_SHARED char *console_redirect_why(void) {
  static char why[512];
  return why;
}
static inline const char *console_redirected(const char *path) {
  if (console_stand_in()[0] == '\0' || strcmp(path, "/dev/console") != 0) return path;
  ++*console_redirects();
  return console_stand_in();
}

/* Whether `part` occurs in `text` (a search that the C library's
 * qualifier-preserving strstr of newer headers cannot turn into C11). */
static inline int private_dev_contains(const char *text, const char *part) {
  const size_t size = strlen(part);
  for (; *text != '\0'; ++text)
    if (strncmp(text, part, size) == 0) return 1;
  return size == 0;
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
 * does the same for an openat-like call, relative to its `dirfd`; the _2
 * forms are the fortified calls, which take no mode. */
#define PRIVATE_DEV_OPEN(fn, symbol, before, after) \
  PRIVATE_DEV_OPEN_IN(fn, symbol, (const char *path, int flags, ...), AT_FDCWD, 1, before, after)
#define PRIVATE_DEV_OPENAT(fn, symbol, before, after)                                       \
  PRIVATE_DEV_OPEN_IN(fn, symbol, (int dirfd, const char *path, int flags, ...), dirfd, 1, before, \
                      after)
#define PRIVATE_DEV_OPEN_2(fn, symbol, before, after) \
  PRIVATE_DEV_OPEN_IN(fn, symbol, (const char *path, int flags), AT_FDCWD, 0, before, after)
#define PRIVATE_DEV_OPENAT_2(fn, symbol, before, after) \
  PRIVATE_DEV_OPEN_IN(fn, symbol, (int dirfd, const char *path, int flags), dirfd, 0, before, after)
#define PRIVATE_DEV_OPEN_IN(fn, symbol, parameters, dir, has_mode, before, after)         \
  PRIVATE_DEV_EXTERN_C int fn parameters __asm__(symbol);                               \
  PRIVATE_DEV_EXTERN_C int fn parameters {                                              \
    mode_t mode = 0;                                                                    \
    int fd;                                                                             \
    before;                                                                             \
    PRIVATE_DEV_MODE_##has_mode(mode, flags);                                           \
    fd = (int)syscall(SYS_openat, dir, console_redirected(path), flags | O_LARGEFILE,   \
                      mode);                                                            \
    after;                                                                              \
    return fd;                                                                          \
  }
#define PRIVATE_DEV_MODE_0(mode, flags) (void)0
#define PRIVATE_DEV_MODE_1(mode, flags)                                         \
  if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {        \
    va_list args;                                                              \
    va_start(args, flags);                                                     \
    mode = va_arg(args, mode_t);                                               \
    va_end(args);                                                              \
  }
/* A stream opened by path (what an instrumented build's runtime uses),
 * through the C library's own after the redirect. */
#define PRIVATE_DEV_FOPEN(fn, symbol)                                                 \
  PRIVATE_DEV_EXTERN_C FILE *fn(const char *path, const char *mode) __asm__(symbol); \
  PRIVATE_DEV_EXTERN_C FILE *fn(const char *path, const char *mode) {                \
    FILE *(*real)(const char *, const char *);                                        \
    void *found = dlsym(RTLD_NEXT, symbol);                                          \
    if (found == NULL) {                                                             \
      errno = ENOSYS;                                                                \
      return NULL;                                                                   \
    }                                                                                \
    memcpy(&real, &found, sizeof real);                                              \
    return real(console_redirected(path), mode);                                     \
  }
/* Every name of the open family that a build of the library can import,
 * each defined as `prefix`_name with the same `before` and `after` (the
 * streams without: nothing fails them). PRIVATE_DEV_OPEN_FAMILY_AT gives
 * the openat-like ones a `before` of their own. */
#define PRIVATE_DEV_OPEN_FAMILY(prefix, before, after) \
  PRIVATE_DEV_OPEN_FAMILY_AT(prefix, before, before, after)
#define PRIVATE_DEV_OPEN_FAMILY_AT(prefix, before, at_before, after)            \
  PRIVATE_DEV_OPEN(prefix##_open, "open", before, after)                        \
  PRIVATE_DEV_OPEN(prefix##_open64, "open64", before, after)                    \
  PRIVATE_DEV_OPEN_2(prefix##_open_2, "__open_2", before, after)                \
  PRIVATE_DEV_OPEN_2(prefix##_open64_2, "__open64_2", before, after)            \
  PRIVATE_DEV_OPENAT(prefix##_openat, "openat", at_before, after)               \
  PRIVATE_DEV_OPENAT(prefix##_openat64, "openat64", at_before, after)           \
  PRIVATE_DEV_OPENAT_2(prefix##_openat_2, "__openat_2", at_before, after)       \
  PRIVATE_DEV_OPENAT_2(prefix##_openat64_2, "__openat64_2", at_before, after) \
  PRIVATE_DEV_FOPEN(prefix##_fopen, "fopen")                                  \
  PRIVATE_DEV_FOPEN(prefix##_fopen64, "fopen64")

/* --- what the library imports --------------------------------------------
 * Read from its dynamic symbol table in memory, so that the names are the
 * ones this build binds to (no file or /proc needed). */
struct private_dev_tables {
  const char *strings;
  const ElfW(Sym) *symbols;
  size_t count;
};

/* A dynamic-section address: glibc relocates most of them when it loads
 * the object, musl and some of glibc's ports do not. */
static inline uintptr_t private_dev_address(ElfW(Addr) base, ElfW(Addr) value) {
  return value < base ? (uintptr_t)base + (uintptr_t)value : (uintptr_t)value;
}

/* The number of dynamic symbols, from the GNU hash table: past the last
 * bucket's chain, whose last entry has its low bit set. */
static inline size_t private_dev_gnu_hash_count(const uint32_t *table) {
  const uint32_t buckets = table[0], offset = table[1], bloom = table[2];
  const uint32_t *bucket = table + 4 + bloom * (sizeof(ElfW(Addr)) / 4);
  const uint32_t *chain = bucket + buckets;
  uint32_t last = 0, i;
  for (i = 0; i < buckets; ++i)
    if (bucket[i] > last) last = bucket[i];
  if (last < offset) return offset;
  while ((chain[last - offset] & 1u) == 0) ++last;
  return (size_t)last + 1;
}

static inline int private_dev_tables_of(struct dl_phdr_info *info, struct private_dev_tables *t) {
  const ElfW(Dyn) *d = NULL;
  int i;
  for (i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
      d = (const ElfW(Dyn) *)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  if (d == NULL) return -1;
  memset(t, 0, sizeof *t);
  for (; d->d_tag != DT_NULL; ++d) {
    const uintptr_t at = private_dev_address(info->dlpi_addr, d->d_un.d_ptr);
    if (d->d_tag == DT_STRTAB) t->strings = (const char *)at;
    if (d->d_tag == DT_SYMTAB) t->symbols = (const ElfW(Sym) *)at;
    if (d->d_tag == DT_HASH) t->count = ((const ElfW(Word) *)at)[1];
    if (d->d_tag == DT_GNU_HASH && t->count == 0) t->count = private_dev_gnu_hash_count((const uint32_t *)at);
  }
  return t->strings != NULL && t->symbols != NULL && t->count > 0 ? 0 : -1;
}

struct private_dev_search {
  struct private_dev_tables tables;
  int found; /* libgorv.so's tables were read */
};

/* Only the loaded libgorv.so: a program with the library linked in has no
 * imports of its to read, and its cases skip. */
static inline int private_dev_find_library(struct dl_phdr_info *info, size_t size, void *data) {
  struct private_dev_search *s = (struct private_dev_search *)data;
  (void)size;
  if (info->dlpi_name == NULL || !private_dev_contains(info->dlpi_name, "libgorv.so")) return 0;
  s->found = private_dev_tables_of(info, &s->tables) == 0;
  return 1;
}

/* Calls `each` with every name that the library imports, until it returns
 * non-zero (whose value is then returned). -1 if the tables are not found. */
static inline int private_dev_each_import(int (*each)(const char *name, void *context),
                                          void *context) {
  struct private_dev_search s;
  size_t i;
  memset(&s, 0, sizeof s);
  (void)dl_iterate_phdr(private_dev_find_library, &s);
  if (s.found == 0) return -1;
  for (i = 1; i < s.tables.count; ++i) {
    const ElfW(Sym) *sym = &s.tables.symbols[i];
    int stop;
    if (sym->st_shndx != SHN_UNDEF || sym->st_name == 0) continue;
    stop = each(s.tables.strings + sym->st_name, context);
    if (stop != 0) return stop;
  }
  return 0;
}

/* How an imported name can open a path: PRIVATE_DEV_OPENS_NOTHING, an
 * open-like or openat-like call (with or without a mode), or
 * PRIVATE_DEV_OPENS_UNKNOWN: a name of the family (it holds "open" or
 * "creat") that no probe here can try without writing. */
enum {
  PRIVATE_DEV_OPENS_NOTHING,
  PRIVATE_DEV_OPENS_OPEN,
  PRIVATE_DEV_OPENS_OPEN_2,
  PRIVATE_DEV_OPENS_OPENAT,
  PRIVATE_DEV_OPENS_OPENAT_2,
  PRIVATE_DEV_OPENS_FOPEN,
  PRIVATE_DEV_OPENS_UNKNOWN
};
static inline int private_dev_opens(const char *name) {
  /* Opens a descriptor, stream or socket that the caller names, no path. */
  static const char *const no_path[] = {"fdopen", "fopencookie", "openlog", "fdopendir",
                                        "open_memstream", "fmemopen", "posix_openpt"};
  char base[64];
  size_t size, i;
  int fortified = 0;
  while (*name == '_') ++name;
  size = strlen(name);
  if (size >= sizeof base) size = sizeof base - 1;
  memcpy(base, name, size);
  base[size] = '\0';
  if (size > 2 && strcmp(base + size - 2, "_2") == 0) {
    fortified = 1;
    base[size -= 2] = '\0';
  }
  if (size > 2 && strcmp(base + size - 2, "64") == 0) base[size -= 2] = '\0';
  for (i = 0; i < sizeof no_path / sizeof no_path[0]; ++i)
    if (strcmp(base, no_path[i]) == 0) return PRIVATE_DEV_OPENS_NOTHING;
  if (strcmp(base, "open") == 0) return fortified ? PRIVATE_DEV_OPENS_OPEN_2 : PRIVATE_DEV_OPENS_OPEN;
  if (strcmp(base, "openat") == 0)
    return fortified ? PRIVATE_DEV_OPENS_OPENAT_2 : PRIVATE_DEV_OPENS_OPENAT;
  if (strcmp(base, "fopen") == 0 && !fortified) return PRIVATE_DEV_OPENS_FOPEN;
  return private_dev_contains(base, "open") || private_dev_contains(base, "creat")
             ? PRIVATE_DEV_OPENS_UNKNOWN
             : PRIVATE_DEV_OPENS_NOTHING;
}

/* Opens "/dev/console" read-only and non-blocking through the program's
 * definition of `name` (what the library binds to), as `kind` calls it:
 * writes nothing wherever it lands. -1 (errno ENOSYS) where the program
 * defines none: the C library's own is never called, so no probe opens
 * the machine's console. A stream's descriptor is duplicated. */
static inline int private_dev_probe_open(const char *name, int kind) {
  const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  void *found = dlsym(RTLD_DEFAULT, name);
  Dl_info where, program;
  if (found == NULL || dladdr(found, &where) == 0 ||
      dladdr((void *)(uintptr_t)&private_dev_probe_open, &program) == 0 ||
      where.dli_fbase != program.dli_fbase) {
    errno = ENOSYS;
    return -1;
  }
  if (kind == PRIVATE_DEV_OPENS_FOPEN) {
    FILE *(*fn)(const char *, const char *);
    FILE *stream;
    struct stat console;
    int fd, writer = -1;
    memcpy(&fn, &found, sizeof fn);
    /* A stream cannot be opened non-blocking: a FIFO stand-in gets a
     * writer for the moment, so that the read-only open does not wait. */
    if (stat(console_stand_in(), &console) == 0 && S_ISFIFO(console.st_mode))
      writer = (int)syscall(SYS_openat, AT_FDCWD, console_stand_in(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    stream = fn("/dev/console", "re");
    fd = stream != NULL ? fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0) : -1;
    if (stream != NULL) fclose(stream);
    if (writer >= 0) close(writer);
    return fd;
  }
  if (kind == PRIVATE_DEV_OPENS_OPEN) {
    int (*fn)(const char *, int, ...);
    memcpy(&fn, &found, sizeof fn);
    return fn("/dev/console", flags);
  }
  if (kind == PRIVATE_DEV_OPENS_OPEN_2) {
    int (*fn)(const char *, int);
    memcpy(&fn, &found, sizeof fn);
    return fn("/dev/console", flags);
  }
  if (kind == PRIVATE_DEV_OPENS_OPENAT) {
    int (*fn)(int, const char *, int, ...);
    memcpy(&fn, &found, sizeof fn);
    return fn(AT_FDCWD, "/dev/console", flags);
  }
  {
    int (*fn)(int, const char *, int);
    memcpy(&fn, &found, sizeof fn);
    return fn(AT_FDCWD, "/dev/console", flags);
  }
}

struct private_dev_proof {
  struct stat want;
  int proved;
};

/* Proves one import: an open of the console through it is counted by the
 * program's redirect and lands on the stand-in. */
static inline int private_dev_prove(const char *name, void *context) {
  struct private_dev_proof *proof = (struct private_dev_proof *)context;
  const int kind = private_dev_opens(name);
  const int before = *console_redirects();
  struct stat got;
  int fd;
  if (kind == PRIVATE_DEV_OPENS_NOTHING) return 0;
  if (kind == PRIVATE_DEV_OPENS_UNKNOWN) {
    snprintf(console_redirect_why(), 512,
             "the library opens through %s, which the stand-in console cannot prove it covers, "
             "so nothing is sent there (define it in the test program to run it)",
             name);
    return 1;
  }
  fd = private_dev_probe_open(name, kind);
  if (fd < 0 || *console_redirects() == before || fstat(fd, &got) != 0 ||
      got.st_dev != proof->want.st_dev || got.st_ino != proof->want.st_ino) {
    if (fd >= 0) close(fd);
    snprintf(console_redirect_why(), 512,
             "an open of /dev/console through %s does not reach the stand-in console (a probe "
             "missed it), so nothing is sent there (define it in the test program, and link it "
             "dynamically, to run it)",
             name);
    return 1;
  }
  close(fd);
  proof->proved = 1;
  return 0;
}

/* Where a private mount namespace can be had, binds the stand-in over
 * /dev/console there too: an open that some name still missed lands on
 * the stand-in, not the machine's console. Quietly does without. */
static inline void private_dev_bind_console(const char *path) {
  struct stat console;
  if (stat("/dev/console", &console) != 0) return; /* nothing there to reach */
  if (enter_private_mount_namespace() != NULL) return;
  (void)mount(path, "/dev/console", "none", MS_BIND, NULL);
}

/* Sets `path` as the stand-in console and proves that an open of
 * "/dev/console" through each open of the family that the library imports
 * (read from the library as loaded) lands there, counted: read-only,
 * non-blocking probes, which write nothing wherever they land. Call it in
 * a child: where it can, it also binds the stand-in over /dev/console in a
 * private mount namespace. Returns NULL, or why not, naming the open it
 * could not prove (the stand-in is then unset, and the caller must not
 * call the library). */
static inline const char *console_redirect_to(const char *path) {
  struct private_dev_proof proof;
  int refused;
  memset(&proof, 0, sizeof proof);
  snprintf(console_stand_in(), 700, "%s", path);
  if (stat(path, &proof.want) != 0) {
    console_stand_in()[0] = '\0';
    return "the stand-in console is missing";
  }
  private_dev_bind_console(path);
  snprintf(console_redirect_why(), 512, "%s", PRIVATE_DEV_WHY_NO_REDIRECT);
  refused = private_dev_each_import(private_dev_prove, &proof);
  if (refused < 0)
    snprintf(console_redirect_why(), 512,
             "the library's imports cannot be read, so nothing is sent to the stand-in console "
             "(link the program dynamically to run it)");
  *console_redirects() = 0;
  if (refused != 0 || !proof.proved) {
    console_stand_in()[0] = '\0';
    return console_redirect_why();
  }
  return NULL;
}

#endif /* GORV_PRIVATE_DEV_H */
