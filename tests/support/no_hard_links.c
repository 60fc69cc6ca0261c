/* Preloaded into the tool by a test, this stands for a file system that makes no hard links, as
 * FAT and exFAT do not: link() and linkat() fail with EPERM. With
 * BLOCKCONV_TEST_NO_RENAME_NOREPLACE set, a rename that refuses to replace fails too, as on a
 * kernel or file system without it. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): glibc asks for it */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int link(const char* from, const char* to) {
  (void)from;
  (void)to;
  errno = EPERM;
  return -1;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  (void)fromDir;
  (void)from;
  (void)toDir;
  (void)to;
  (void)flags;
  errno = EPERM;
  return -1;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (getenv("BLOCKCONV_TEST_NO_RENAME_NOREPLACE") != NULL) {
    errno = EINVAL;
    return -1;
  }
  typedef int (*Rename)(int, const char*, int, const char*, unsigned);
  const Rename next = (Rename)dlsym(RTLD_NEXT, "renameat2");
  if (next == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return next(fromDir, from, toDir, to, flags);
}
