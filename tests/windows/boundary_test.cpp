// The module's boundary as a host meets it: the layout of the records the
// host shares with the module, and the module loaded as the toolkit loads
// it, with its kernel imports bound to the test kernel.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/macpaint_filter.h"
#include "host/kernel_owners.h"
#include "tests/support/module_loader.h"
#include "tests/support/test_files.h"
#include "tests/support/test_kernel.h"

namespace {

// Where each member lies, on a 32-bit build (every member 4 bytes wide, as
// the toolkit lays the records out) and on a 64-bit one (pointers and host
// values 8 bytes wide, naturally aligned).
struct MemberPlace {
    const char* member;
    std::size_t offset;
    std::size_t offset32;
    std::size_t offset64;
};

#define MEMBER(record, member, at32, at64) \
    MemberPlace{#record "." #member, offsetof(record, member), at32, at64}
#define SIZE(record, size32, size64) MemberPlace{"sizeof " #record, sizeof(record), size32, size64}

const MemberPlace memberPlaces[] = {
    MEMBER(ProbeRequest, Reserved, 0, 0),
    MEMBER(ProbeRequest, File, 4, 4),
    MEMBER(ProbeRequest, Info, 8, 8),
    SIZE(ProbeRequest, 12, 16),

    MEMBER(LoadRequest, FileName, 0, 0),
    MEMBER(LoadRequest, Bitmap, 4, 8),
    MEMBER(LoadRequest, RowSink, 8, 16),
    MEMBER(LoadRequest, SinkUserData, 12, 24),
    MEMBER(LoadRequest, Reserved, 16, 32),
    MEMBER(LoadRequest, SinkContext, 24, 40),
    SIZE(LoadRequest, 28, 48),

    MEMBER(SaveRequest, FileName, 0, 0),
    MEMBER(SaveRequest, Bitmap, 4, 8),
    MEMBER(SaveRequest, BitsPerPixel, 8, 16),
    MEMBER(SaveRequest, Reserved1, 12, 20),
    MEMBER(SaveRequest, HostSaveData, 16, 24),
    MEMBER(SaveRequest, UseAsIs, 20, 32),
    MEMBER(SaveRequest, HostOptions, 24, 40),
    MEMBER(SaveRequest, Reserved2, 28, 48),
    MEMBER(SaveRequest, SaveBegin, 36, 56),
    MEMBER(SaveRequest, SaveEnd, 40, 64),
    MEMBER(SaveRequest, SaveFetchRow, 44, 72),
    SIZE(SaveRequest, 48, 80),

    MEMBER(ImageFileInfo, Format, 0, 0),
    MEMBER(ImageFileInfo, Reserved1, 4, 4),
    MEMBER(ImageFileInfo, Width, 12, 12),
    MEMBER(ImageFileInfo, Height, 16, 16),
    MEMBER(ImageFileInfo, BitsPerPixel, 20, 20),
    MEMBER(ImageFileInfo, Reserved2, 24, 24),
    MEMBER(ImageFileInfo, SizeInBytes, 28, 28),
    MEMBER(ImageFileInfo, Compression, 32, 32),
    SIZE(ImageFileInfo, 48, 48),

    MEMBER(BitmapDescriptor, StructSize, 0, 0),
    MEMBER(BitmapDescriptor, Width, 4, 4),
    MEMBER(BitmapDescriptor, Height, 8, 8),
    MEMBER(BitmapDescriptor, BitsPerPixel, 12, 12),
    MEMBER(BitmapDescriptor, BytesPerLine, 16, 16),
    MEMBER(BitmapDescriptor, Pixels, 20, 24),
    MEMBER(BitmapDescriptor, Flags, 24, 32),
    MEMBER(BitmapDescriptor, ColorCount, 28, 36),
    MEMBER(BitmapDescriptor, Palette, 32, 40),
    MEMBER(BitmapDescriptor, Orientation, 36, 48),
    MEMBER(BitmapDescriptor, ColorOrder, 40, 52),
    MEMBER(BitmapDescriptor, PixelFlags, 44, 56),
    MEMBER(BitmapDescriptor, AccessCount, 48, 60),
    MEMBER(BitmapDescriptor, Reserved, 52, 64),
    SIZE(BitmapDescriptor, 64, 80),
};

#undef MEMBER
#undef SIZE

TEST(RecordLayout, EveryMemberLiesWhereTheHostPutsIt)
{
    static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
    for (const MemberPlace& place : memberPlaces) {
        const std::size_t expected = sizeof(void*) == 4 ? place.offset32 : place.offset64;
        EXPECT_EQ(place.offset, expected) << place.member;
    }
}

TEST(RecordLayout, CompressionTextHoldsRunLength)
{
    EXPECT_GE(sizeof(ImageFileInfo{}.Compression), sizeof("Run Length"));
}

class ModuleBoundary : public ::testing::Test {
protected:
    testsupport::LoadedModule module;

    void SetUp() override
    {
        ASSERT_TRUE(module.loaded()) << module.error();
    }
};

TEST_F(ModuleBoundary, DllMainReturnsOneForEveryReason)
{
    // Process detach, process attach, thread attach, thread detach.
    for (std::uint32_t reason = 0; reason <= 3; ++reason) {
        EXPECT_EQ(module.entryPoints().dllMain(module.handle(), reason, nullptr), 1)
            << "reason " << reason;
    }
}

// The probe's first kernel calls reach the test kernel: the module's kernel
// imports (by ordinal, on Windows) are bound to the kernel the host loaded.
TEST_F(ModuleBoundary, ProbeReachesTheHostsKernel)
{
    std::vector<std::uint8_t> bytes(100, 0);
    bytes[3] = 2; // version word 00 00 00 02
    const testsupport::ScratchFolder folder;
    const std::string path = folder / "boundary_probe.mac";
    testsupport::writeFile(path, bytes);
    host::KernelFile file;
    ASSERT_TRUE(file.open(path.c_str(), KRN_OPEN_BINARY, KRN_PERMIT_READ));

    ImageFileInfo info{};
    ProbeRequest request{};
    request.File = file.handle();
    request.Info = &info;
    testkrnReset();
    EXPECT_EQ(module.entryPoints().info(&request), FLT_SUCCESS);
    EXPECT_EQ(info.Format, FORMAT_MACPAINT);
    EXPECT_EQ(info.Width, 576);
    EXPECT_EQ(info.Height, 720);
    EXPECT_STREQ(info.Compression, "Run Length");

    ASSERT_EQ(testkrnCallCount(), 2u);
    TestKrnCall seek{};
    TestKrnCall read{};
    ASSERT_EQ(testkrnGetCall(0, &seek), 1);
    ASSERT_EQ(testkrnGetCall(1, &read), 1);
    EXPECT_EQ(seek.Service, KRN_ORDINAL_FILE_SEEK);
    EXPECT_EQ(seek.Args[0], static_cast<std::uintptr_t>(file.handle()));
    EXPECT_EQ(read.Service, KRN_ORDINAL_FILE_READ);
    EXPECT_EQ(read.Args[2], 100u);
    EXPECT_EQ(read.Result, 100);
}

} // namespace
