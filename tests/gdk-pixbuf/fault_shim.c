/* Preloaded into a Python of its own by pixbuf_test.py, to make the loader
 * meet two failures a real machine can give it:
 *
 *   MKI_FAIL_READS_OF=PATH      every read of the file at PATH after its
 *                               first one (gdk-pixbuf's look at its start)
 *                               ends in a read error (EBADF);
 *   MKI_FAIL_ALLOCATION_OF=N    every malloc or calloc of exactly N bytes
 *                               fails (gdk_pixbuf_new takes its pixels
 *                               with calloc).
 *
 * The read error is a real one: the file's descriptor is swapped for one
 * open for writing only, so the C library's own read sets the stream's
 * error indicator. Nothing changes while neither variable is set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);

static size_t failing_allocation;

/* Read once the environment is there: the C library allocates before. */
__attribute__((constructor)) static void read_failing_allocation(void) {
  const char* value = getenv("MKI_FAIL_ALLOCATION_OF");
  if (value != NULL) failing_allocation = (size_t)strtoull(value, NULL, 10);
}

void* malloc(size_t size) {
  if (failing_allocation != 0 && size == failing_allocation) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (failing_allocation != 0 && size != 0 && count == failing_allocation / size &&
      count * size == failing_allocation) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

/* True for a stream on the named file once it has been read from before. */
static int read_before(FILE* file) {
  static int reads;
  const char* failing = getenv("MKI_FAIL_READS_OF");
  if (failing == NULL) return 0;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return 0;
  target[length] = '\0';
  if (strcmp(target, failing) != 0) return 0;
  return reads++ > 0;
}

static void break_reads(FILE* file) {
  int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (write_only < 0) abort();
  if (dup2(write_only, fileno(file)) < 0) abort();
  close(write_only);
}

size_t fread(void* data, size_t size, size_t count, FILE* file) {
  static size_t (*real)(void*, size_t, size_t, FILE*);
  if (real == NULL) real = (size_t(*)(void*, size_t, size_t, FILE*))dlsym(RTLD_NEXT, "fread");
  if (read_before(file)) break_reads(file);
  return real(data, size, count, file);
}
