/* Preloaded into mki by the command-line tests: every rename hangs for good,
 * as a call on a file system that stopped answering does, after creating the
 * file named in MKI_HANG_MARK so that the test knows the call is under way.
 * Nothing but the process's end gets it out. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void hang(void) {
  const char* mark = getenv("MKI_HANG_MARK");
  if (mark != NULL) close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  for (;;) pause();
}

int rename(const char* from, const char* to) {
  (void)from;
  (void)to;
  hang();
  return -1;
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  (void)from_folder;
  (void)from;
  (void)to_folder;
  (void)to;
  hang();
  return -1;
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned flags) {
  (void)flags;
  return renameat(from_folder, from, to_folder, to);
}
