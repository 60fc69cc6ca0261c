/* Preloaded into the tool by a test, this changes IN at a chosen moment of the tool's use of it
 * and records the tool's flushes to disk. The moment and the change are named by environment
 * variables:
 *   BLOCKCONV_TEST_IN      IN's absolute path (as the tool opens it)
 *   BLOCKCONV_TEST_CHANGE  what happens to IN:
 *     "rewrite"      after the first read of IN, one byte of it is written over (same size)
 *     "append"       after the first read, a record is appended
 *     "truncate"     after the first read, IN is cut to half its size
 *     "fifo-before"  at the first open of IN, a FIFO is renamed into its place first
 *     "fifo-after"   right after the first open of IN, a FIFO is renamed into its place
 *   BLOCKCONV_TEST_SYNC_LOG  a file that gets one line per fsync, fdatasync and syncfs:
 *     the call and what the descriptor is ("file" or "directory").
 *   BLOCKCONV_TEST_CREATE_LOG  a file that gets one line per name the tool may create: each
 *     open and openat with O_CREAT, mkdir, mkdirat, and the new name of each rename and link.
 *   BLOCKCONV_TEST_SWITCH_LINK, _TO, _AT  the symbolic link at _LINK is pointed at _TO (a new
 *     link renamed over it, as deployments switch releases) once, at the moment _AT names:
 *     "staging" just before the tool creates its staging file, "place" just before it renames
 *     or links the staging file into place. _LINK is absolute: the tool changes directory.
 * The changes are made through descriptors of this library's own, and the clock is let to move
 * on first, so that the change shows in IN's modification and change times. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): glibc asks for it */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int changed = 0; /* the change is made once */
static int opened = 0;

static const char* inPath(void) { return getenv("BLOCKCONV_TEST_IN"); }

static int changeIs(const char* what) {
  const char* change = getenv("BLOCKCONV_TEST_CHANGE");
  return change != NULL && strcmp(change, what) == 0;
}

/* True when `fd` is open on IN. */
static int isIn(int fd) {
  const char* in = inPath();
  char link[64];
  char target[4096];
  if (in == NULL) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return 0;
  target[n] = '\0';
  return strcmp(target, in) == 0;
}

static void letTheClockMove(void) {
  const struct timespec pause = {0, 20 * 1000 * 1000};
  nanosleep(&pause, NULL);
}

static void swapInFifo(void) {
  char fifo[4200];
  snprintf(fifo, sizeof fifo, "%s.fifo", inPath());
  if (mkfifo(fifo, 0600) == 0) rename(fifo, inPath());
}

typedef int (*Open)(const char*, int, ...);

static Open nextOpen(const char* name) { return (Open)dlsym(RTLD_NEXT, name); }

static void changeIn(void) {
  static const unsigned char record[128] = {0x5A};
  struct stat info;
  const int fd = nextOpen("open")(inPath(), O_WRONLY);
  if (fd < 0) return;
  letTheClockMove();
  if (fstat(fd, &info) == 0) {
    if (changeIs("rewrite")) {
      unsigned char byte = 0xA5;
      (void)pwrite(fd, &byte, 1, info.st_size / 2);
    } else if (changeIs("append")) {
      (void)pwrite(fd, record, sizeof record, info.st_size);
    } else {
      (void)ftruncate(fd, info.st_size / 2);
    }
  }
  close(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
  typedef ssize_t (*Read)(int, void*, size_t);
  static Read next = NULL;
  if (next == NULL) next = (Read)dlsym(RTLD_NEXT, "read");
  const ssize_t n = next(fd, buffer, size);
  if (n > 0 && !changed && isIn(fd) &&
      (changeIs("rewrite") || changeIs("append") || changeIs("truncate"))) {
    changed = 1;
    changeIn();
  }
  return n;
}

/* The fortified forms, where the tool is built with _FORTIFY_SOURCE; their names are glibc's. */
ssize_t __read_chk /* NOLINT(bugprone-reserved-identifier) */ (int fd, void* buffer, size_t size,
                                                               size_t room) {
  (void)room;
  return read(fd, buffer, size);
}

static void logCreate(const char* call, const char* path) {
  const char* log = getenv("BLOCKCONV_TEST_CREATE_LOG");
  char line[4200];
  if (log == NULL || strcmp(path, log) == 0) return;
  const int out = nextOpen("open")(log, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (out < 0) return;
  const int n = snprintf(line, sizeof line, "%s %s\n", call, path);
  if (n > 0 && (size_t)n < sizeof line) (void)write(out, line, (size_t)n);
  close(out);
}

static int openHooked(const char* name, const char* path, int flags, mode_t mode) {
  const char* in = inPath();
  if ((flags & O_CREAT) != 0) logCreate("open", path);
  const int first = in != NULL && !opened && strcmp(path, in) == 0;
  if (first) opened = 1;
  if (first && changeIs("fifo-before")) swapInFifo();
  const int fd = nextOpen(name)(path, flags, mode);
  if (first && changeIs("fifo-after")) swapInFifo();
  return fd;
}

/* open and open64: the mode is there only with O_CREAT. */
#define OPEN_HOOK(name)                                                         \
  int name(const char* path, int flags, ...) {                                  \
    va_list args;                                                               \
    va_start(args, flags);                                                      \
    const mode_t mode = (flags & O_CREAT) != 0 ? (mode_t)va_arg(args, int) : 0; \
    va_end(args);                                                               \
    return openHooked(#name, path, flags, mode);                                \
  }
OPEN_HOOK(open)
OPEN_HOOK(open64)
#undef OPEN_HOOK

/* NOLINTBEGIN(bugprone-reserved-identifier): glibc's names for the fortified opens */
int __open_2(const char* path, int flags) { return openHooked("open", path, flags, 0); }
int __open64_2(const char* path, int flags) { return openHooked("open64", path, flags, 0); }
/* NOLINTEND(bugprone-reserved-identifier) */

static int switched = 0;

static void switchDirectory(const char* moment) {
  const char* link = getenv("BLOCKCONV_TEST_SWITCH_LINK");
  const char* to = getenv("BLOCKCONV_TEST_SWITCH_TO");
  const char* at = getenv("BLOCKCONV_TEST_SWITCH_AT");
  char fresh[4200];
  if (switched || link == NULL || to == NULL || at == NULL || strcmp(at, moment) != 0) return;
  switched = 1; /* before the rename below, which comes back here */
  snprintf(fresh, sizeof fresh, "%s.new", link);
  unlink(fresh);
  if (symlink(to, fresh) == 0) rename(fresh, link);
}

static int isStaging(const char* path, int flags) {
  return (flags & O_CREAT) != 0 && strstr(path, ".blockconv-") != NULL;
}

#define OPENAT_HOOK(name)                                                       \
  int name(int dir, const char* path, int flags, ...) {                         \
    va_list args;                                                               \
    va_start(args, flags);                                                      \
    const mode_t mode = (flags & O_CREAT) != 0 ? (mode_t)va_arg(args, int) : 0; \
    va_end(args);                                                               \
    typedef int (*OpenAt)(int, const char*, int, ...);                          \
    if (isStaging(path, flags)) switchDirectory("staging");                     \
    if ((flags & O_CREAT) != 0) logCreate("openat", path);                      \
    return ((OpenAt)dlsym(RTLD_NEXT, #name))(dir, path, flags, mode);           \
  }
OPENAT_HOOK(openat)
OPENAT_HOOK(openat64)
#undef OPENAT_HOOK

int rename(const char* from, const char* to) {
  typedef int (*Rename)(const char*, const char*);
  if (strstr(from, ".blockconv-") != NULL) switchDirectory("place");
  logCreate("rename", to);
  return ((Rename)dlsym(RTLD_NEXT, "rename"))(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  typedef int (*RenameAt)(int, const char*, int, const char*);
  if (strstr(from, ".blockconv-") != NULL) switchDirectory("place");
  logCreate("renameat", to);
  return ((RenameAt)dlsym(RTLD_NEXT, "renameat"))(fromDir, from, toDir, to);
}

int link(const char* from, const char* to) {
  typedef int (*Link)(const char*, const char*);
  if (strstr(from, ".blockconv-") != NULL) switchDirectory("place");
  logCreate("link", to);
  return ((Link)dlsym(RTLD_NEXT, "link"))(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  typedef int (*LinkAt)(int, const char*, int, const char*, int);
  if (strstr(from, ".blockconv-") != NULL) switchDirectory("place");
  logCreate("linkat", to);
  return ((LinkAt)dlsym(RTLD_NEXT, "linkat"))(fromDir, from, toDir, to, flags);
}

int mkdir(const char* path, mode_t mode) {
  typedef int (*MakeDir)(const char*, mode_t);
  logCreate("mkdir", path);
  return ((MakeDir)dlsym(RTLD_NEXT, "mkdir"))(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  typedef int (*MakeDirAt)(int, const char*, mode_t);
  logCreate("mkdirat", path);
  return ((MakeDirAt)dlsym(RTLD_NEXT, "mkdirat"))(dir, path, mode);
}

static void logSync(const char* call, int fd) {
  const char* log = getenv("BLOCKCONV_TEST_SYNC_LOG");
  struct stat info;
  char line[64];
  if (log == NULL) return;
  const int out = nextOpen("open")(log, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (out < 0) return;
  const int n = snprintf(line, sizeof line, "%s %s\n", call,
                         fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? "directory" : "file");
  (void)write(out, line, (size_t)n);
  close(out);
}

int fsync(int fd) {
  typedef int (*Sync)(int);
  logSync("fsync", fd);
  return ((Sync)dlsym(RTLD_NEXT, "fsync"))(fd);
}

int fdatasync(int fd) {
  typedef int (*Sync)(int);
  logSync("fdatasync", fd);
  return ((Sync)dlsym(RTLD_NEXT, "fdatasync"))(fd);
}

int syncfs(int fd) {
  typedef int (*Sync)(int);
  logSync("syncfs", fd);
  return ((Sync)dlsym(RTLD_NEXT, "syncfs"))(fd);
}
