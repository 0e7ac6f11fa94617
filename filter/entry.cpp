// The module's exported entry points. Each hands its request to the driver
// in macpaint/ and returns the driver's result; nothing escapes as an
// exception, since an exception crossing this boundary would end the host.
#include "filter/macpaint_filter.h"
#include "macpaint/drivers.h"

#ifdef _WIN32
#define FLT_EXPORT
#else
#define FLT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

FLT_EXPORT int32_t FLT_CALL DllMain(void* /*Module*/, uint32_t /*Reason*/,
                                    void* /*Reserved*/) noexcept
{
    return 1;
}

FLT_EXPORT int32_t FLT_CALL fltInfo(ProbeRequest* Request) noexcept
{
    return macpaint::probe(*Request);
}

FLT_EXPORT int32_t FLT_CALL fltLoad(LoadRequest* Request) noexcept
{
    return macpaint::load(*Request);
}

FLT_EXPORT int32_t FLT_CALL fltSave(SaveRequest* Request) noexcept
{
    return macpaint::save(*Request);
}

} // extern "C"
