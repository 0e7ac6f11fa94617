/*
 * A host of the MacPaint filter module in plain C, built only on the
 * installed headers and kernel library: it loads the module named on the
 * command line, opens a file through the kernel, probes it with fltInfo and
 * prints what the probe says.
 *
 *   probe_host MODULE FILE
 *
 * Exit status: 0 when the module accepts the file, 1 when it does not or
 * when the module or the file cannot be opened, 2 on a usage error.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "filter/macpaint_filter.h"
#include "host/kernel.h"
#include "kernel/hostkrn.h"

static int probe(FltInfoFn info, const char* path)
{
    const KrnFile file = krnFileOpen(path, KRN_OPEN_BINARY | KRN_OPEN_READ_ONLY, KRN_PERMIT_READ);
    if (file < 0) {
        fprintf(stderr, "probe_host: %s: cannot open\n", path);
        return 1;
    }
    ImageFileInfo facts;
    memset(&facts, 0, sizeof facts);
    ProbeRequest request;
    memset(&request, 0, sizeof request);
    request.File = file;
    request.Info = &facts;
    const int32_t result = info(&request);
    (void)krnFileClose(file);
    if (result != FLT_SUCCESS) {
        printf("%s: not accepted (result %d)\n", path, (int)result);
        return 1;
    }
    printf("%s: format %d, %d x %d, %d bit per pixel, %d bytes, %.*s\n", path, (int)facts.Format,
           (int)facts.Width, (int)facts.Height, (int)facts.BitsPerPixel, (int)facts.SizeInBytes,
           (int)sizeof facts.Compression, facts.Compression);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: probe_host MODULE FILE\n");
        return 2;
    }
    void* const module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "probe_host: %s\n", dlerror());
        return 1;
    }
    /* The entry point's address comes as a data pointer from dlsym; POSIX
     * guarantees that it converts to the function's type. */
    FltInfoFn info;
    void* const address = dlsym(module, "fltInfo");
    memcpy(&info, &address, sizeof info);
    const int status = address != NULL ? probe(info, argv[2]) : 1;
    if (address == NULL) {
        fprintf(stderr, "probe_host: %s: no fltInfo\n", argv[1]);
    }
    (void)dlclose(module);
    return status;
}
