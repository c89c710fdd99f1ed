/* Preloaded into mki by the command-line tests: the first time mki opens
 * the path in MKI_SWAP_PATH, the file in MKI_SWAP_WITH (a FIFO) is renamed
 * over it just before the open happens. Whatever mki looked at before, the
 * open itself meets the FIFO: the moment a careless or hostile program
 * would pick to swap files. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int swapped;

static void swap_if_asked(const char* path) {
  const char* target = getenv("MKI_SWAP_PATH");
  const char* with = getenv("MKI_SWAP_WITH");
  if (swapped || target == NULL || with == NULL || strcmp(path, target) != 0) return;
  swapped = 1;
  rename(with, target);
}

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

#define FORWARD_OPEN(name)                                        \
  int name(const char* path, int flags, ...) {                   \
    static open_fn real;                                          \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = (mode_t)va_arg(args, int);                      \
    va_end(args);                                                 \
    if (real == NULL) real = (open_fn)dlsym(RTLD_NEXT, #name);    \
    swap_if_asked(path);                                          \
    return real(path, flags, mode);                               \
  }

#define FORWARD_OPENAT(name)                                          \
  int name(int folder, const char* path, int flags, ...) {           \
    static openat_fn real;                                            \
    va_list args;                                                     \
    va_start(args, flags);                                            \
    mode_t mode = (mode_t)va_arg(args, int);                          \
    va_end(args);                                                     \
    if (real == NULL) real = (openat_fn)dlsym(RTLD_NEXT, #name);      \
    swap_if_asked(path);                                              \
    return real(folder, path, flags, mode);                           \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
