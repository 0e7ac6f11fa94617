// JPEG through libjpeg(-turbo): grey pictures come out as they are, YCbCr
// and RGB ones as the grey of their RGB colours, CMYK and YCCK ones as the
// grey of the colours their inks make, each row handed on as libjpeg
// decodes it.
//
// Every coded 8 x 8 block of every component takes at least one bit of the
// file (a Huffman code is never shorter; arithmetic coding is held to the
// same measure), so a file must have a byte for every eight blocks its
// frame header promises before libjpeg sets up its buffers, and the raster
// with libjpeg's buffers must fit the memory limit: a progressive file, or
// one of several scans, keeps every block's coefficients until its last
// scan (cli/readers/memory_bound.h).
//
// libjpeg reports errors through error_exit, which must not return: it
// longjmps to the last setjmp. As with libpng, the calls that may fail run
// in small guarded functions whose frames hold only plain values.
//
// libjpeg is loaded for the file (cli/libraries/shared_library.h) and called through
// its table.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/readers/memory_bound.h"
#include "cli/libraries/shared_library.h"

namespace cli {
namespace {

// The functions of libjpeg the reader calls.
class JpegLibrary {
public:
    // Throws std::runtime_error "JPEG support needs libjpeg.so.62: why".
    JpegLibrary();

    // jpeglib.h's jpeg_create_decompress: the header's version and struct
    // size, which the library checks against its own.
    void createDecompress(j_decompress_ptr decompressor) const
    {
        createDecompressOfVersion(decompressor, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    }

    decltype(&::jpeg_std_error) stdError = nullptr;
    decltype(&::jpeg_CreateDecompress) createDecompressOfVersion = nullptr;
    decltype(&::jpeg_destroy_decompress) destroyDecompress = nullptr;
    decltype(&::jpeg_resync_to_restart) resyncToRestart = nullptr;
    decltype(&::jpeg_read_header) readHeader = nullptr;
    decltype(&::jpeg_has_multiple_scans) hasMultipleScans = nullptr;
    decltype(&::jpeg_start_decompress) startDecompress = nullptr;
    decltype(&::jpeg_read_scanlines) readScanlines = nullptr;

private:
    ImageLibrary library_;
};

JpegLibrary::JpegLibrary() : library_("JPEG", MACPAINT_JPEG_SONAME)
{
    library_.find(stdError, "jpeg_std_error");
    library_.find(createDecompressOfVersion, "jpeg_CreateDecompress");
    library_.find(destroyDecompress, "jpeg_destroy_decompress");
    library_.find(resyncToRestart, "jpeg_resync_to_restart");
    library_.find(readHeader, "jpeg_read_header");
    library_.find(hasMultipleScans, "jpeg_has_multiple_scans");
    library_.find(startDecompress, "jpeg_start_decompress");
    library_.find(readScanlines, "jpeg_read_scanlines");
}

constexpr std::size_t MESSAGE_CAPACITY = 200;
constexpr std::size_t BUFFER_BYTES = 65536;
constexpr std::uint64_t BLOCKS_PER_BYTE = 8;
constexpr std::uint64_t COEFFICIENT_BYTES_PER_BLOCK = 64 * sizeof(JCOEF);
// The rows of samples libjpeg keeps for each component while it decodes:
// an iMCU row of up to 4 x 8 rows with the rows around it, upsampled.
constexpr std::uint64_t LIBRARY_ROWS = 128;

// The decompressor with what its callbacks share: the error manager (first,
// so that libjpeg's pointer to it is a pointer to the whole), the jump
// target, the message, and the source manager over the file.
struct JpegSession {
    jpeg_error_mgr errors{};
    const JpegLibrary* library = nullptr;
    std::jmp_buf jump{};
    char message[MESSAGE_CAPACITY] = {};
    jpeg_source_mgr source{};
    InputFile* file = nullptr;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(BUFFER_BYTES);
    bool cutShort = false;
    jpeg_decompress_struct decompressor{};
};

[[nodiscard]] JpegSession& sessionOf(j_common_ptr common) noexcept
{
    return *reinterpret_cast<JpegSession*>(common->err);
}

[[noreturn]] void onError(j_common_ptr common)
{
    JpegSession& session = sessionOf(common);
    if (session.message[0] == '\0') {
        common->err->format_message(common, session.message);
    }
    std::longjmp(session.jump, 1);
}

void onMessage(j_common_ptr /*common*/, int /*level*/)
{
    // Warnings (extraneous bytes, say) describe files libjpeg still reads;
    // the one that matters, a file that ends early, is an error here.
}

void initSource(j_decompress_ptr /*decompressor*/) {}

boolean fillInput(j_decompress_ptr decompressor)
{
    JpegSession& session = sessionOf(reinterpret_cast<j_common_ptr>(decompressor));
    std::size_t got = 0;
    try {
        got = session.file->read(session.buffer);
    } catch (const Failure& failure) {
        std::snprintf(session.message, MESSAGE_CAPACITY, "%s", failure.what());
    }
    if (got == 0) {
        session.cutShort = session.message[0] == '\0';
        ERREXIT(decompressor, JERR_INPUT_EOF);
    }
    session.source.next_input_byte = session.buffer.data();
    session.source.bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr decompressor, long count)
{
    JpegSession& session = sessionOf(reinterpret_cast<j_common_ptr>(decompressor));
    while (count > 0) {
        if (session.source.bytes_in_buffer == 0) {
            (void)fillInput(decompressor);
        }
        const auto step = std::min(static_cast<std::size_t>(count), session.source.bytes_in_buffer);
        session.source.next_input_byte += step;
        session.source.bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

void termSource(j_decompress_ptr /*decompressor*/) {}

// Owns the decompressor's memory from jpeg_create_decompress on.
class Decompressor {
public:
    explicit Decompressor(JpegSession& session) : session_(session)
    {
        const JpegLibrary& library = *session.library;
        session.decompressor.err = library.stdError(&session.errors);
        session.errors.error_exit = onError;
        session.errors.output_message = [](j_common_ptr) {};
        session.errors.emit_message = onMessage;
        library.createDecompress(&session.decompressor);
        session.source.init_source = initSource;
        session.source.fill_input_buffer = fillInput;
        session.source.skip_input_data = skipInput;
        session.source.resync_to_restart = library.resyncToRestart;
        session.source.term_source = termSource;
        session.decompressor.src = &session.source;
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() { session_.library->destroyDecompress(&session_.decompressor); }

private:
    JpegSession& session_;
};

[[nodiscard]] bool readHeader(JpegSession* session) noexcept
{
    if (setjmp(session->jump) != 0) {
        return false;
    }
    (void)session->library->readHeader(&session->decompressor, TRUE);
    return true;
}

[[nodiscard]] bool start(JpegSession* session) noexcept
{
    if (setjmp(session->jump) != 0) {
        return false;
    }
    (void)session->library->startDecompress(&session->decompressor);
    return true;
}

[[nodiscard]] bool readLine(JpegSession* session, std::uint8_t* row) noexcept
{
    if (setjmp(session->jump) != 0) {
        return false;
    }
    JSAMPROW rows[1] = {row};
    return session->library->readScanlines(&session->decompressor, rows, 1) == 1;
}

// The blocks the frame codes, each component at its own sampling.
[[nodiscard]] std::uint64_t codedBlocks(const jpeg_decompress_struct& decompressor) noexcept
{
    std::uint64_t blocks = 0;
    for (int i = 0; i < decompressor.num_components; ++i) {
        const jpeg_component_info& component = decompressor.comp_info[i];
        blocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
    }
    return blocks;
}

// The coefficients libjpeg keeps for the whole image when it reads more
// than one scan: every component's blocks, rounded up to whole MCUs.
[[nodiscard]] std::uint64_t coefficientBytes(const jpeg_decompress_struct& decompressor) noexcept
{
    std::uint64_t bytes = 0;
    for (int i = 0; i < decompressor.num_components; ++i) {
        const jpeg_component_info& component = decompressor.comp_info[i];
        const auto across = static_cast<std::uint64_t>(component.h_samp_factor);
        const auto down = static_cast<std::uint64_t>(component.v_samp_factor);
        bytes += (component.width_in_blocks + across - 1) / across * across *
                 ((component.height_in_blocks + down - 1) / down * down) *
                 COEFFICIENT_BYTES_PER_BLOCK;
    }
    return bytes;
}

// The grey of a CMYK pixel. Adobe's files store the inks inverted (255 no
// ink), others as they are.
[[nodiscard]] std::uint8_t greyOfInks(const std::uint8_t* inks, bool inverted) noexcept
{
    const auto light = [&](int ink) {
        const int c = inverted ? inks[ink] : 255 - inks[ink];
        const int k = inverted ? inks[3] : 255 - inks[3];
        return static_cast<std::uint8_t>((c * k + 127) / 255);
    };
    return greyOf(light(0), light(1), light(2));
}

} // namespace

void readJpeg(InputFile& file, RowSink& rows)
{
    (void)file.seek(0);
    const JpegLibrary library = loadFor<JpegLibrary>(file);
    JpegSession session;
    session.library = &library;
    session.file = &file;
    const Decompressor owner(session);
    jpeg_decompress_struct& decompressor = session.decompressor;
    const auto damaged = [&] {
        if (session.cutShort) {
            file.fail("the file is cut short");
        }
        file.fail(std::string("unsupported or damaged JPEG: ") + session.message);
    };
    if (!readHeader(&session)) {
        damaged();
    }
    const std::int64_t width = decompressor.image_width;
    const std::int64_t height = decompressor.image_height;
    Raster::checkSize(file.subject(), width, height);
    requireBytesFor(file, 0, (codedBlocks(decompressor) + BLOCKS_PER_BYTE - 1) / BLOCKS_PER_BYTE,
                    Coding::compressed, width, height);

    const J_COLOR_SPACE space = decompressor.jpeg_color_space;
    const bool inks = space == JCS_CMYK || space == JCS_YCCK;
    const bool colour = space == JCS_YCbCr || space == JCS_RGB;
    const std::size_t channels = inks ? 4 : colour ? 3 : 1;
    // The raster, a row of colour samples, libjpeg's rows and, for more
    // than one scan, its coefficients.
    const auto components = static_cast<std::uint64_t>(decompressor.num_components);
    requireMemoryFor(file,
                     rasterBytes(Raster::Kind::grey, width, height) +
                         static_cast<std::uint64_t>(width) * (channels + LIBRARY_ROWS * components) +
                         (library.hasMultipleScans(&decompressor) != 0
                              ? coefficientBytes(decompressor)
                              : 0),
                     width, height);
    decompressor.out_color_space = inks ? JCS_CMYK : colour ? JCS_RGB : JCS_GRAYSCALE;
    if (!start(&session)) {
        damaged();
    }
    const PictureShape shape{Raster::Kind::grey, static_cast<std::int32_t>(width),
                             static_cast<std::int32_t>(height), false, std::nullopt};
    rows.begin(shape);
    std::vector<std::uint8_t> row(shape.stride());
    std::vector<std::uint8_t> samples(channels > 1 ? static_cast<std::size_t>(width) * channels
                                                   : 0);
    for (std::int32_t y = 0; y < shape.height; ++y) {
        if (!readLine(&session, channels == 1 ? row.data() : samples.data())) {
            damaged();
        }
        if (inks) {
            for (std::size_t x = 0; x < row.size(); ++x) {
                row[x] = greyOfInks(samples.data() + x * channels,
                                    decompressor.saw_Adobe_marker != 0);
            }
        } else if (colour) {
            srgbGreyLevels().rowOf(samples.data(), row);
        }
        rows.take(row.data());
    }
    // Whatever follows the last row (the end marker, or nothing) is not
    // needed.
}

} // namespace cli
