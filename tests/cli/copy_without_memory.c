/* Preloaded into the program: creating a file named "copy" (a forced
   file's private copy) fails as the C library fails when it has no memory
   left; every other fopen goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

FILE* fopen(const char* path, const char* mode)
{
    const char* const slash = strrchr(path, '/');
    if (strcmp(slash != NULL ? slash + 1 : path, "copy") == 0 && strchr(mode, 'w') != NULL) {
        errno = ENOMEM;
        return NULL;
    }
    FILE* (*const next)(const char*, const char*) =
        (FILE* (*)(const char*, const char*))dlsym(RTLD_NEXT, "fopen");
    return next(path, mode);
}
