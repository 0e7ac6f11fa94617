// fltSave with real files: every way out with its result and what it gives
// back in which order (SaveEnd among the kernel calls), the arguments of the
// three callbacks, the row order, the bytes of the file, its MacBinary II
// header, the MacBinary name rule and the 60,000-byte limit of the headers
// and rows.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_support.h"
#include "save_host.h"

namespace module_test {
namespace {

using namespace save_trace;

// Every save here writes into a fresh current folder, so that the path is a
// bare name and the MacBinary name is that name.
class SaveTest : public ::testing::Test {
protected:
    ScratchFolder dir;
    CurrentDir inDir{dir.path()};
};

// The file as MacBinary readers take it: a MacBinary II header with the
// name, type, creator, the data fork's length, 129 at bytes 122 and 123 and
// the CRC of bytes 0..123; the all-zero MacPaint header and the rows make
// the data fork, padded with zeros to a multiple of 128 bytes.
Bytes savedFile(std::string_view name, const std::vector<Bytes>& rowCodes)
{
    Bytes file(WRAPPED_HEADERS, 0);
    file[1] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), file.begin() + 2);
    const std::string_view typeAndCreator = "PNTGMPNT";
    std::copy(typeAndCreator.begin(), typeAndCreator.end(), file.begin() + 65);
    for (const Bytes& codes : rowCodes) {
        file.insert(file.end(), codes.begin(), codes.end());
    }
    const std::size_t fork = file.size() - 128;
    file[83] = static_cast<std::uint8_t>(fork >> 24);
    file[84] = static_cast<std::uint8_t>(fork >> 16);
    file[85] = static_cast<std::uint8_t>(fork >> 8);
    file[86] = static_cast<std::uint8_t>(fork);
    file[122] = 129;
    file[123] = 129;
    const std::uint16_t crc = reference::crc16Xmodem(std::span(file).first(124));
    file[124] = static_cast<std::uint8_t>(crc >> 8);
    file[125] = static_cast<std::uint8_t>(crc);
    file.resize(128 + (fork + 127) / 128 * 128, 0);
    return file;
}

Bytes allWhiteFile(std::string_view name, std::uint8_t codedValue)
{
    return savedFile(name, std::vector<Bytes>(ROWS, repeatCodes(codedValue)));
}

// 640 header bytes, 720 codes B9 xx, the data fork padded from 1,952 bytes
// to 1,024 + 1,024.
constexpr std::size_t ALL_WHITE_LENGTH = 2176;

const Bytes OLD_CONTENT{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// ---------------------------------------------------------------------------
// Every way out.

enum class OnDisk { absent, untouched, empty, complete, firstHundredBytes };

struct SaveWayOut {
    std::string name;
    SaveSetup setup;
    std::int32_t width = WIDTH;
    std::int32_t height = HEIGHT;
    std::int32_t sourceDepth = 1;
    std::int32_t beginResult = 1;
    std::int32_t refuseFetch = -1;
    std::int32_t refuseWith = 1;
    std::string path = "out.pnt";
    bool existing = false;  // a file of that name is there before the save
    std::int32_t result = FLT_SUCCESS;
    std::vector<std::string> trace;
    OnDisk onDisk = OnDisk::complete;
};

void PrintTo(const SaveWayOut& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<SaveWayOut> saveWaysOut()
{
    std::vector<SaveWayOut> cases;
    const auto add = [&cases](SaveWayOut c) { cases.push_back(std::move(c)); };
    for (std::int32_t depth : {4, 8, 24, 0}) {
        SaveWayOut c;
        c.name = "Depth" + std::to_string(depth);
        c.setup.bitsPerPixel = depth;
        c.result = FLT_ERR_BITS_PER_PIXEL;
        c.onDisk = OnDisk::absent;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "NoMemoryForTheDescriptor";
        c.setup.fault = {KRN_ORDINAL_MEM_ALLOC, 1};
        c.existing = true;
        c.result = FLT_ERR_NO_MEMORY;
        c.trace = {allocWork() + " null FAULT"};
        c.onDisk = OnDisk::untouched;
        add(c);
    }
    for (const auto& [w, h] : {std::pair{576, 719}, std::pair{575, 720}}) {
        SaveWayOut c;
        c.name = "AsIs" + std::to_string(w) + "x" + std::to_string(h);
        c.setup.useAsIs = 1;
        c.width = w;
        c.height = h;
        c.result = FLT_ERR_IMAGE_SIZE;
        c.trace = {allocWork(), COPY_DESCRIPTOR, FREE_WORK};
        c.onDisk = OnDisk::absent;
        add(c);
    }
    {
        // The work bitmap, not only the source, must be 576 x 720: a copy
        // that failed leaves it empty, and its rows would make no image.
        SaveWayOut c;
        c.name = "AsIsCopyOfTheDescriptorFails";
        c.setup.useAsIs = 1;
        c.setup.fault = {KRN_ORDINAL_BITMAP_COPY_DESCRIPTOR, 1};
        c.existing = true;
        c.result = FLT_ERR_IMAGE_SIZE;
        c.trace = {allocWork(), COPY_DESCRIPTOR + " FAULT", BEGIN, END, FREE_WORK};
        c.onDisk = OnDisk::untouched;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "BeginAnswers0";
        c.beginResult = 0;
        c.result = 0;
        c.trace = {allocWork(), COPY, BEGIN, END, FREE_PIXELS, FREE_WORK};
        c.onDisk = OnDisk::absent;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "BeginAnswersMinus42AsIs";
        c.setup.useAsIs = 1;
        c.beginResult = -42;
        c.existing = true;
        c.result = -42;
        c.trace = {allocWork(), COPY_DESCRIPTOR, BEGIN, END, FREE_WORK};
        c.onDisk = OnDisk::untouched;
        add(c);
    }
    for (std::int32_t resizeResult : {0, -11}) {
        SaveWayOut c;
        c.name = "ResizeAnswers" + std::string(resizeResult < 0 ? "Minus11" : "0");
        c.setup.fault = {KRN_ORDINAL_BITMAP_RESIZE, 1, -1, resizeResult};
        c.existing = true;
        c.result = resizeResult;
        c.trace = {allocWork(), COPY, BEGIN, RESIZE + " FAULT", END, FREE_PIXELS, FREE_WORK};
        c.onDisk = OnDisk::untouched;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "CannotCreate";
        c.path = "missing/out.pnt";
        c.result = FLT_ERR_CREATE;
        c.trace = {allocWork(), COPY, BEGIN, RESIZE, OPEN + " failed", END, FREE_PIXELS, FREE_WORK};
        c.onDisk = OnDisk::absent;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "CannotCreateAsIs";
        c.setup.useAsIs = 1;
        c.path = "missing/out.pnt";
        c.result = FLT_ERR_CREATE;
        c.trace = {allocWork(), COPY_DESCRIPTOR, BEGIN, OPEN + " failed", END, FREE_WORK};
        c.onDisk = OnDisk::absent;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "NoMemoryForTheOutput";
        c.setup.fault = {KRN_ORDINAL_MEM_ALLOC, 2};
        c.existing = true;
        c.result = FLT_ERR_NO_MEMORY;
        c.trace = {allocWork(), COPY, BEGIN, RESIZE, OPEN, ALLOC_OUTPUT + " null FAULT", CLOSE, END, FREE_PIXELS,
                   FREE_WORK};
        c.onDisk = OnDisk::empty;
        add(c);
    }
    for (std::int32_t answer : {0, 2}) {
        SaveWayOut c;
        c.name = "SixthFetchAnswers" + std::to_string(answer);
        c.refuseFetch = 5;
        c.refuseWith = answer;
        c.existing = true;
        c.result = answer;
        c.trace = copyModeRefused(6);
        c.onDisk = OnDisk::empty;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "SixthFetchAnswersMinus3AsIs";
        c.setup.useAsIs = 1;
        c.refuseFetch = 5;
        c.refuseWith = -3;
        c.result = -3;
        c.trace = {allocWork(), COPY_DESCRIPTOR, BEGIN,       OPEN,  ALLOC_OUTPUT,
                   fetches(6),  FREE_OUTPUT,     CLOSE, END, FREE_WORK};
        c.onDisk = OnDisk::empty;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "ShortWrite";
        c.setup.fault = {KRN_ORDINAL_FILE_WRITE, 1, 100};
        c.result = FLT_ERR_WRITE;
        c.trace = copyMode(720, write(ALL_WHITE_LENGTH) + " FAULT");
        c.onDisk = OnDisk::firstHundredBytes;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "FailedWrite";
        c.setup.fault = {KRN_ORDINAL_FILE_WRITE};
        c.result = FLT_ERR_WRITE;
        c.trace = copyMode(720, write(ALL_WHITE_LENGTH) + " FAULT");
        c.onDisk = OnDisk::empty;
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "CopyMode";
        c.trace = copyMode(720, write(ALL_WHITE_LENGTH));
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "CopyModeReplacesAnExistingFile";
        c.existing = true;
        c.trace = copyMode(720, write(ALL_WHITE_LENGTH));
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "CopyModeFrom100x100";
        c.width = 100;
        c.height = 100;
        c.trace = copyMode(720, write(ALL_WHITE_LENGTH));
        add(c);
    }
    {
        // Only the request's depth is checked, never the bitmap's.
        SaveWayOut c;
        c.name = "EightBitSource";
        c.sourceDepth = 8;
        c.trace = copyMode(720, write(ALL_WHITE_LENGTH));
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "BeginAnswers2";
        c.beginResult = 2;
        c.trace = copyMode(720, write(ALL_WHITE_LENGTH));
        add(c);
    }
    {
        SaveWayOut c;
        c.name = "AsIs";
        c.setup.useAsIs = 1;
        c.trace = {allocWork(), COPY_DESCRIPTOR, BEGIN, OPEN, ALLOC_OUTPUT, fetches(720), write(ALL_WHITE_LENGTH), FREE_OUTPUT,
                   CLOSE, END, FREE_WORK};
        add(c);
    }
    return cases;
}

class SaveWayOutTest : public SaveTest, public ::testing::WithParamInterface<SaveWayOut> {};

TEST_P(SaveWayOutTest, ResultReleasesAndFile)
{
    const SaveWayOut& c = GetParam();
    HostBitmap source(c.width, c.height, c.sourceDepth);
    source.fill(Image(ROWS, filledRow(0)));
    if (c.existing) {
        writeFile(c.path, OLD_CONTENT);
    }
    SaveHost host;
    host.beginResult = c.beginResult;
    host.refuseFetch = c.refuseFetch;
    host.refuseWith = c.refuseWith;

    const SaveRun run = runSave(host, source.descriptor(), c.path, c.setup);

    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.trace, c.trace);
    const std::optional<Bytes> onDisk = readFile(c.path);
    const Bytes complete = allWhiteFile("out.pnt", 0x00);
    switch (c.onDisk) {
    case OnDisk::absent:
        EXPECT_FALSE(onDisk.has_value()) << "a file was created";
        break;
    case OnDisk::untouched:
        EXPECT_EQ(onDisk, OLD_CONTENT);
        break;
    case OnDisk::empty:
        EXPECT_EQ(onDisk, Bytes{});
        break;
    case OnDisk::complete:
        EXPECT_EQ(onDisk, complete);
        break;
    case OnDisk::firstHundredBytes:
        EXPECT_EQ(onDisk, Bytes(complete.begin(), complete.begin() + 100));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Save, SaveWayOutTest, ::testing::ValuesIn(saveWaysOut()),
                         [](const ::testing::TestParamInfo<SaveWayOut>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// The callbacks' arguments: the same work bitmap and the same three
// addresses throughout; HostSaveData's address to SaveBegin and SaveEnd, its
// value, read again before each row, to SaveFetchRow.

struct ArgumentsCase {
    std::string name;
    std::int32_t useAsIs;
    std::int32_t width;
    std::int32_t height;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveArguments : public SaveTest, public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(SaveArguments, OfAllThreeCallbacks)
{
    const ArgumentsCase& c = GetParam();
    HostBitmap source(c.width, c.height);
    SaveHost host;
    SaveSetup setup;
    setup.useAsIs = c.useAsIs;

    const SaveRun run = runSave(host, source.descriptor(), "out.pnt", setup);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    ASSERT_NE(run.work, 0U);
    const auto* work = reinterpret_cast<BitmapDescriptor*>(run.work);
    const auto options = reinterpret_cast<FltHostValue>(&host);

    ASSERT_EQ(host.begins.size(), 1U);
    const BeginCall& b = host.begins[0];
    EXPECT_EQ(b.work, work);
    EXPECT_NE(b.state, nullptr);
    EXPECT_EQ(b.bitsPerPixel, 1);
    EXPECT_EQ(b.hostData, run.hostDataAddress);
    EXPECT_NE(b.rowBuffer, nullptr);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.useAsIs, c.useAsIs);
    EXPECT_EQ(b.options, options);
    EXPECT_NE(b.colorRecord, nullptr);
    // Nothing behind the three addresses until SaveBegin sets it.
    EXPECT_EQ(b.stateSeen, nullptr);
    EXPECT_EQ(b.rowBufferSeen, nullptr);
    EXPECT_EQ(b.colorRecordSeen, nullptr);
    EXPECT_EQ(b.hostDataSeen, HOST_DATA_AT_ENTRY);
    // Before the resize: the copy at the source's size.
    EXPECT_EQ(b.workWidth, c.width);
    EXPECT_EQ(b.workHeight, c.height);

    ASSERT_EQ(host.fetches.size(), ROWS);
    for (std::size_t i = 0; i < ROWS; ++i) {
        const FetchCall& f = host.fetches[i];
        const bool as = f.work == work && f.state == &host.state && f.rowBuffer == host.rowBuffer.get() &&
                        f.index == static_cast<std::int32_t>(i) && f.count == 1 && f.hostData == hostData(i) &&
                        f.hostDataStored == hostData(i) && f.useAsIs == c.useAsIs && f.options == options &&
                        f.colorRecord == host.colorRecord.get() && f.workWidth == WIDTH && f.workHeight == HEIGHT;
        if (!as) {
            ADD_FAILURE() << "fetch " << i << ": work " << (f.work == work) << ", state "
                          << (f.state == &host.state) << ", row buffer " << (f.rowBuffer == host.rowBuffer.get())
                          << ", index " << f.index << ", count " << f.count << ", HostSaveData " << std::hex
                          << f.hostData << " (host stored " << f.hostDataStored << ")" << std::dec << ", UseAsIs "
                          << f.useAsIs << ", options " << (f.options == options) << ", colour record "
                          << (f.colorRecord == host.colorRecord.get()) << ", work " << f.workWidth << " x "
                          << f.workHeight;
            break;
        }
    }

    ASSERT_EQ(host.ends.size(), 1U);
    const EndCall& e = host.ends[0];
    EXPECT_EQ(e.work, work);
    EXPECT_EQ(e.state, b.state);
    EXPECT_EQ(e.hostData, run.hostDataAddress);
    EXPECT_EQ(e.rowBuffer, b.rowBuffer);
    EXPECT_EQ(e.colorRecord, b.colorRecord);
    EXPECT_EQ(e.stateSeen, &host.state);
    EXPECT_EQ(e.hostDataSeen, hostData(ROWS));
    EXPECT_EQ(e.rowBufferSeen, host.rowBuffer.get());
    EXPECT_EQ(e.colorRecordSeen, host.colorRecord.get());
}

INSTANTIATE_TEST_SUITE_P(Save, SaveArguments,
                         ::testing::Values(ArgumentsCase{"CopyFrom100x100", 0, 100, 100},
                                           ArgumentsCase{"AsIsFlag7", 7, WIDTH, HEIGHT}),
                         [](const ::testing::TestParamInfo<ArgumentsCase>& p) { return p.param.name; });

// A SaveBegin that sets nothing and ends the save: SaveEnd still comes, once,
// and finds nothing behind the three addresses.
TEST_F(SaveTest, EndAfterABeginThatSetNothing)
{
    HostBitmap source(WIDTH, HEIGHT);
    SaveHost host;
    host.beginSets = false;
    host.beginResult = 0;

    const SaveRun run = runSave(host, source.descriptor(), "out.pnt");

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.trace, (std::vector<std::string>{allocWork(), COPY, BEGIN, END, FREE_PIXELS, FREE_WORK}));
    ASSERT_EQ(host.begins.size(), 1U);
    ASSERT_EQ(host.ends.size(), 1U);
    const EndCall& e = host.ends[0];
    EXPECT_EQ(e.state, host.begins[0].state);
    EXPECT_EQ(e.rowBuffer, host.begins[0].rowBuffer);
    EXPECT_EQ(e.colorRecord, host.begins[0].colorRecord);
    EXPECT_EQ(e.stateSeen, nullptr);
    EXPECT_EQ(e.rowBufferSeen, nullptr);
    EXPECT_EQ(e.colorRecordSeen, nullptr);
    EXPECT_EQ(e.hostData, run.hostDataAddress);
    EXPECT_EQ(e.hostDataSeen, HOST_DATA_AT_ENTRY);
    EXPECT_FALSE(readFile("out.pnt").has_value());
}

// ---------------------------------------------------------------------------
// Row order: a bitmap stored bottom row first is fetched from its last
// storage row, so that the file starts with the image's top row.

class SaveOrientation : public SaveTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SaveOrientation, FetchOrderAndTopRowFirst)
{
    const std::int32_t orientation = GetParam();
    HostBitmap source(WIDTH, HEIGHT);
    source.descriptor().Orientation = orientation;
    Image image;
    for (std::size_t i = 0; i < ROWS; ++i) {
        // Each row its own, and short to code: its index in two different
        // non-zero bytes, then white.
        Row row = filledRow(0);
        row[0] = static_cast<std::uint8_t>(0x80 | (i & 0x7F));
        row[1] = static_cast<std::uint8_t>(1 + (i >> 7));
        image.push_back(row);
    }
    source.fill(image);
    SaveHost host;

    const SaveRun run = runSave(host, source.descriptor(), "out.pnt");
    ASSERT_EQ(run.result, FLT_SUCCESS);

    std::vector<std::int32_t> expectedOrder;
    for (std::int32_t i = 0; i < HEIGHT; ++i) {
        expectedOrder.push_back(orientation == ORIENTATION_BOTTOM_UP ? HEIGHT - 1 - i : i);
    }
    std::vector<std::int32_t> order;
    for (const FetchCall& f : host.fetches) {
        order.push_back(f.index);
    }
    EXPECT_EQ(order, expectedOrder);

    std::vector<Bytes> codes;
    for (const Row& row : image) {
        codes.push_back(cat({{0x01, row[0], row[1]}, {0xBB, 0x00}}));
    }
    EXPECT_EQ(readFile("out.pnt"), savedFile("out.pnt", codes));
}

INSTANTIATE_TEST_SUITE_P(Save, SaveOrientation, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) {
                             return "Orientation" + std::to_string(p.param);
                         });

// ---------------------------------------------------------------------------
// The all-white image: 720 codes B9 00, or B9 FF when byte 10 of the colour
// record is zero and every data byte is inverted.

// Byte 10 is read once, before the rows: what the host makes of it during
// the fetches changes nothing.
struct SenseCase {
    std::uint8_t senseByte;
    std::uint8_t senseByteDuringFetches;
    std::uint8_t codedValue;
};

class SaveAllWhite : public SaveTest, public ::testing::WithParamInterface<SenseCase> {};

TEST_P(SaveAllWhite, Is2176Bytes)
{
    const SenseCase& c = GetParam();
    HostBitmap source(WIDTH, HEIGHT);
    source.fill(Image(ROWS, filledRow(0)));
    SaveHost host;
    host.senseByte = c.senseByte;
    host.senseByteDuringFetches = c.senseByteDuringFetches;

    const SaveRun run = runSave(host, source.descriptor(), "out.pnt");

    EXPECT_EQ(run.result, FLT_SUCCESS);
    const std::optional<Bytes> file = readFile("out.pnt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size(), ALL_WHITE_LENGTH);
    expectSavedHeader(*file, "out.pnt");
    EXPECT_EQ(*file, allWhiteFile("out.pnt", c.codedValue));
}

INSTANTIATE_TEST_SUITE_P(Save, SaveAllWhite,
                         ::testing::Values(SenseCase{1, 1, 0x00}, SenseCase{0x80, 0x80, 0x00},
                                           SenseCase{0, 0, 0xFF}, SenseCase{1, 0, 0x00}, SenseCase{0, 1, 0xFF}),
                         [](const ::testing::TestParamInfo<SenseCase>& p) {
                             return "SenseByte" + std::to_string(p.param.senseByte) + "Then" +
                                    std::to_string(p.param.senseByteDuringFetches);
                         });

// ---------------------------------------------------------------------------
// The MacBinary name: what follows the path's last ':' or '\'; '/' is an
// ordinary byte; a name longer than the 63-byte field is cut to 63 bytes.
// The files are real: natively ':' and '\' are ordinary bytes of a file
// name; on Windows they separate folders, so the paths there are real ones.

struct NameCase {
    std::string label;
    std::string folder;  // made first, inside the current folder
    std::string path;
    std::string name;
};

std::vector<NameCase> nameCases(const std::filesystem::path& here)
{
    const std::string long63(63, 'n');
    const std::string long64 = std::string(63, 'n') + "X";
    const std::string long100 = std::string(63, 'n') + std::string(37, 'Y');
    std::vector<NameCase> cases{
        {"Bare", "", "MOON.PNT", "MOON.PNT"},
        {"SlashDoesNotSeparate", "pics", "pics/moon.pnt", "pics/moon.pnt"},
        {"SixtyThreeBytes", "", long63, long63},
        {"SixtyFourBytesCut", "", long64, long63},
        {"HundredBytesCut", "", long100, long63},
    };
#ifdef _WIN32
    cases.push_back({"DriveAndBackslashes", "IMAGES", (here / "IMAGES").string() + "\\MOON.PNT", "MOON.PNT"});
    cases.push_back({"DriveColonOnly", "", here.root_name().string() + "Moon", "Moon"});
    cases.push_back({"LeadingBackslash", "", "\\" + (here.relative_path() / "MOON").string(), "MOON"});
    cases.push_back({"SlashAfterBackslash", "IMAGES/pics", "IMAGES\\pics/moon.pnt", "pics/moon.pnt"});
    cases.push_back({"LongAfterBackslash", "IMAGES", "IMAGES\\" + long64, long63});
#else
    (void)here;
    cases.push_back({"DriveAndBackslashes", "", "C:\\IMAGES\\MOON.PNT", "MOON.PNT"});
    cases.push_back({"Colons", "", "Disk:Art:Moon", "Moon"});
    cases.push_back({"LeadingBackslash", "", "\\MOON", "MOON"});
    cases.push_back({"EndsInBackslash", "", "IMAGES\\", ""});
    cases.push_back({"EndsInColon", "", "Disk:Art:", ""});
    cases.push_back({"SlashAfterColon", "Disk:pics", "Disk:pics/moon.pnt", "pics/moon.pnt"});
    cases.push_back({"LongAfterColon", "", "Disk:" + long64, long63});
    cases.push_back({"BytesKeptAsTheyAre", "", "Disk:Caf\xE9 \xA9.pnt", "Caf\xE9 \xA9.pnt"});
#endif
    return cases;
}

TEST_F(SaveTest, MacBinaryNameFromThePath)
{
    HostBitmap source(WIDTH, HEIGHT);
    source.fill(Image(ROWS, filledRow(0)));

    for (const NameCase& c : nameCases(dir.path())) {
        SCOPED_TRACE(c.label + ": " + c.path);
        if (!c.folder.empty()) {
            std::filesystem::create_directories(dir / c.folder);
        }
        SaveHost host;
        const SaveRun run = runSave(host, source.descriptor(), c.path);
        EXPECT_EQ(run.result, FLT_SUCCESS);
        const std::optional<Bytes> file = readFile(c.path);
        ASSERT_TRUE(file.has_value()) << "no file at the path";
        EXPECT_EQ(file->size(), ALL_WHITE_LENGTH);
        expectSavedHeader(*file, c.name);
    }
}

// ---------------------------------------------------------------------------
// The 60,000-byte limit: a save whose headers and coded rows would pass it
// stops fetching at the row that does not fit, writes nothing and answers
// -5; one that fills it exactly is written whole, its data fork padded to
// 60,032 bytes.

struct LimitCase {
    std::string name;
    Image image;
    std::int32_t result;
    std::size_t fetched;
    std::size_t fileLength;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveBufferLimit : public SaveTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SaveBufferLimit, NeverPastTheBuffer)
{
    const LimitCase& c = GetParam();
    HostBitmap source(WIDTH, HEIGHT);
    source.fill(c.image);
    SaveHost host;

    const SaveRun run = runSave(host, source.descriptor(), "out.pnt");

    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.trace, c.result == FLT_SUCCESS ? copyMode(c.fetched, write(c.fileLength)) : copyModeRefused(c.fetched));
    const std::optional<Bytes> file = readFile("out.pnt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size(), c.fileLength);
    if (c.result == FLT_SUCCESS) {
        expectSavedHeader(*file, "out.pnt");
        EXPECT_EQ(128 + dataForkLength(*file), FILE_BUFFER) << "headers and rows fill the limit";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Save, SaveBufferLimit,
    ::testing::Values(
        // 618 rows fill 59,968 bytes; the 619th does not fit.
        LimitCase{"EveryRowCodes96Bytes", Image(ROWS, stripesRow()), FLT_ERR_WRITE, 619, 0},
        LimitCase{"FillsTheBufferExactly", fillingImage(15), FLT_SUCCESS, 720, SAVE_BUFFER},
        // The last row's two code bytes would end one byte beyond.
        LimitCase{"OneByteTooMany", fillingImage(16), FLT_ERR_WRITE, 720, 0}),
    [](const ::testing::TestParamInfo<LimitCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// The MacBinary II fields as written out: the data fork length at bytes
// 83..86 and the CRC-16/XMODEM at 124..125, big-endian, for known names and
// lengths (values worked out apart from the module and the test's CRC).

struct MacBinaryFieldsCase {
    std::string label;
    std::string path;
    Image image;
    Bytes forkLength;
    Bytes crc;
};

TEST_F(SaveTest, MacBinaryIIFieldsOfKnownFiles)
{
    const std::vector<MacBinaryFieldsCase> cases{
        {"AllWhite", "out.pnt", Image(ROWS, filledRow(0)), {0x00, 0x00, 0x07, 0xA0}, {0xC1, 0x66}},
        {"LongestName", std::string(63, 'n'), Image(ROWS, filledRow(0)), {0x00, 0x00, 0x07, 0xA0}, {0x09, 0x53}},
        {"FillsTheLimit", "out.pnt", fillingImage(15), {0x00, 0x00, 0xE9, 0xE0}, {0x6B, 0x6E}},
    };
    for (const MacBinaryFieldsCase& c : cases) {
        SCOPED_TRACE(c.label);
        HostBitmap source(WIDTH, HEIGHT);
        source.fill(c.image);
        SaveHost host;
        ASSERT_EQ(runSave(host, source.descriptor(), c.path).result, FLT_SUCCESS);
        const std::optional<Bytes> file = readFile(c.path);
        ASSERT_TRUE(file.has_value());
        ASSERT_GE(file->size(), WRAPPED_HEADERS);
        EXPECT_EQ(hex(Bytes(file->begin() + 83, file->begin() + 87)), hex(c.forkLength));
        EXPECT_EQ(hex(Bytes(file->begin() + 122, file->begin() + 124)), hex(Bytes{129, 129}));
        EXPECT_EQ(hex(Bytes(file->begin() + 124, file->begin() + 126)), hex(c.crc));
    }
}

// The test's own CRC, on the check value of CRC-16/XMODEM.
TEST(MacBinaryCrc, CheckValue)
{
    const std::string_view check = "123456789";
    EXPECT_EQ(reference::crc16Xmodem(Bytes(check.begin(), check.end())), 0x31C3);
}

} // namespace
} // namespace module_test
