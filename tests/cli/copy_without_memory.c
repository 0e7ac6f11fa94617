/* Preloaded into the program: making a file in memory (a forced file's
   private copy) fails as the C library fails when it has no memory left. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/mman.h>

int memfd_create(const char* name, unsigned int flags)
{
    (void)name;
    (void)flags;
    errno = ENOMEM;
    return -1;
}
