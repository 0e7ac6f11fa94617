// The Qt plug-in as a program meets it: Qt finds it in the build's
// imageformats folder (QT_PLUGIN_PATH) and picks it by the file's first
// bytes or its format name. Each real file reads to its PBM's pixels from a
// file and from a sequential device; the text keys give the Mac name; a
// write reads back with the macpaint command; what a MacPaint picture cannot
// hold is refused.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "macpaint/macpaint.h"
#include "tests/plugins/plugin_files.h"
#include "tests/support/test_files.h"

namespace plugin_test {
namespace {

// A device that can only be read forward, as a pipe or a socket is.
class SequentialDevice : public QBuffer {
public:
    // Keeps its own copy of the bytes, so a temporary may be passed in. The buffer is set before
    // the open, because QBuffer ignores setBuffer once it is open.
    explicit SequentialDevice(const QByteArray& bytes) : bytes_(bytes)
    {
        setBuffer(&bytes_);
        open(QIODevice::ReadOnly);
    }
    // The bytes still come from QBuffer; this answer alone makes Qt and the plug-in treat the
    // device as one that cannot seek.
    [[nodiscard]] bool isSequential() const override { return true; }

private:
    QByteArray bytes_;
};

[[nodiscard]] QByteArray qbytes(const Bytes& bytes)
{
    // This constructor copies the bytes, so the result does not depend on the vector's lifetime.
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// The image's pixels as MacPaint rows (black a 1 bit).
[[nodiscard]] Bytes rowsOf(const QImage& image)
{
    EXPECT_EQ(image.size(), QSize(WIDTH, HEIGHT));
    Bytes rows(STRIDE * HEIGHT, 0);
    // A wrong size is only recorded above and the function goes on, so both loops are also held to
    // 576 x 720 to stay inside `rows`.
    for (int y = 0; y < image.height() && y < HEIGHT; ++y) {
        for (int x = 0; x < image.width() && x < WIDTH; ++x) {
            // Splits at middle grey and ignores alpha, so it does not prove that the pixels are
            // pure black and white. The check of the image's format in the fixture test does that
            // part.
            if (qGray(image.pixel(x, y)) < 128) {
                rows[static_cast<std::size_t>(y) * STRIDE + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    return rows;
}

[[nodiscard]] macpaint_file_info probe(const std::string& path)
{
    macpaint_file_info info{};
    macpaint_module* module = nullptr;
    // ASSERT cannot be used in a function that returns a value. After a failure the caller gets
    // whatever `info` holds, which starts as zeros.
    EXPECT_EQ(macpaint_module_open(nullptr, &module), MACPAINT_OK);
    EXPECT_EQ(macpaint_probe_file(module, path.c_str(), 0, &info), MACPAINT_OK) << path;
    macpaint_module_close(module);
    return info;
}

TEST(QtPlugin, ListsTheFormatsAndTheMimeType)
{
    // These lists include what Qt's plug-ins offer, so this test also shows whether the folder set
    // in main was found.
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("mac"));
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("pntg"));
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("mac"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-macpaint"));
}

TEST(QtPlugin, EachFixtureReadsToItsPbmFromAFileAndASequentialDevice)
{
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.path.string());
        const QString path = QString::fromStdString(fixture.path.string());

        // By content alone: the name's suffix says nothing to Qt.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QImageReader fromFile(&file);
        // Asked before the read, while the device still stands at the start of the file. No format
        // was named, so "mac" can only come from the content.
        EXPECT_EQ(fromFile.format(), "mac");
        const QImage read = fromFile.read();
        ASSERT_FALSE(read.isNull()) << fromFile.errorString().toStdString();
        EXPECT_EQ(firstDifferentRow(rowsOf(read), fixture.rows), -1);
        // One bit a pixel, so the image can hold no more than two colours.
        EXPECT_EQ(read.format(), QImage::Format_Mono);

        const macpaint_file_info info = probe(fixture.path.string());
        const bool wrapped = info.layout == MACPAINT_LAYOUT_MACBINARY;
        EXPECT_EQ(read.text("Layout"), wrapped ? "MacBinary" : "plain");
        EXPECT_EQ(read.text("Version"), QString::number(info.version));
        // Qt compares a null string equal to an empty one, so for a plain file both a missing
        // "Name" and an empty one pass.
        EXPECT_EQ(read.text("Name"), wrapped ? QString::fromUtf8(info.mac_name) : QString());

        const std::optional<Bytes> bytes = testsupport::readFile(fixture.path.string());
        ASSERT_TRUE(bytes.has_value());
        // Qt and the plug-in may only peek at the first bytes to recognise the file; whatever they
        // consumed would be missing from the read.
        SequentialDevice stream(qbytes(*bytes));
        QImageReader fromStream(&stream);
        const QImage streamed = fromStream.read();
        ASSERT_FALSE(streamed.isNull()) << fromStream.errorString().toStdString();
        EXPECT_EQ(firstDifferentRow(rowsOf(streamed), fixture.rows), -1);
    }
}

TEST(QtPlugin, TheReadersTextGivesTheMacNameBeforeTheRead)
{
    const std::string path = (testsupport::fixtureDir() / "arcollector_MILO.PIC").string();
    const macpaint_file_info info = probe(path);
    // Only a MacBinary file carries a name, so the test means nothing if this fixture is of
    // another layout.
    ASSERT_EQ(info.layout, MACPAINT_LAYOUT_MACBINARY);
    QImageReader reader(QString::fromStdString(path), "mac");
    // read() is not called in this test, so the handler has to supply the text from the file's
    // header alone.
    EXPECT_TRUE(reader.textKeys().contains("Name"));
    EXPECT_EQ(reader.text("Name"), QString::fromUtf8(info.mac_name));
}

TEST(QtPlugin, ADataForkOfVersionThreeReads)
{
    const DataFork fork = versionThreeDataFork();
    // Neither a file name nor a format is given: the version 3 header is all there is to recognise
    // the fork by.
    SequentialDevice stream(qbytes(fork.bytes));
    QImageReader reader(&stream);
    const QImage read = reader.read();
    ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(firstDifferentRow(rowsOf(read), fork.rows), -1);
}

TEST(QtPlugin, OtherFilesAreNotClaimedAndDamagedOnesFail)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append(1000, 'x');
    QBuffer other(&png);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    // The format is named, yet canRead must still answer from the bytes, which begin with the PNG
    // signature.
    QImageReader byContent(&other, "mac");
    EXPECT_FALSE(byContent.canRead());

    for (const Damaged& damaged : damagedFiles()) {
        SCOPED_TRACE(damaged.what);
        QByteArray bytes = qbytes(damaged.bytes);
        // QBuffer keeps a pointer to `bytes` and makes no copy, so the array has to outlive it;
        // here both last for one round of the loop.
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer, "mac");
        EXPECT_TRUE(reader.read().isNull());
    }

    QByteArray hostile = qbytes(hostileFile());
    // Eight megabytes from a device that cannot seek, so the reader cannot jump about in it to
    // find out what it holds.
    SequentialDevice stream(hostile);
    QImageReader reader(&stream, "mac");
    EXPECT_TRUE(reader.read().isNull());
}

TEST(QtPlugin, AMonoImageWritesAFileTheCommandReads)
{
    const testsupport::ScratchFolder scratch;
    const Fixture fixture = fixtures().front();
    // The picture to write comes from the plug-in's own reader. The rows are compared with the
    // fixture's PBM after the write, so a fault in either direction shows.
    const QImage image(QString::fromStdString(fixture.path.string()), "mac");
    ASSERT_FALSE(image.isNull());

    struct Case {
        const char* layout;
        int expectedLayout;
    };
    for (const Case& c : {Case{"MacBinary", MACPAINT_LAYOUT_MACBINARY}, Case{"plain", MACPAINT_LAYOUT_PLAIN}}) {
        SCOPED_TRACE(c.layout);
        const std::string out = scratch / "written.mac";
        // No format is given, so Qt takes it from the suffix .mac.
        QImageWriter writer(QString::fromStdString(out));
        // The texts are set before write(), which is when they are handed on with the image.
        writer.setText("Name", "Written by Qt");
        writer.setText("Layout", c.layout);
        ASSERT_TRUE(writer.write(image.convertToFormat(QImage::Format_Mono)))
            << writer.errorString().toStdString();
        EXPECT_EQ(firstDifferentRow(decodedByCommand(out, scratch.path()), fixture.rows), -1);
        const macpaint_file_info info = probe(out);
        // The layout is checked apart from the rows, since the command decodes both layouts to the
        // same picture.
        EXPECT_EQ(info.layout, c.expectedLayout);
        if (c.expectedLayout == MACPAINT_LAYOUT_MACBINARY) {
            EXPECT_STREQ(info.mac_name, "Written by Qt");
        }
    }

    // An image of black and white in another format is the same picture.
    const std::string rgb = scratch / "rgb.mac";
    // Names the format and sets no text, so this write also covers the defaults; only the pixels
    // are compared.
    QImageWriter writer(QString::fromStdString(rgb), "mac");
    ASSERT_TRUE(writer.write(image.convertToFormat(QImage::Format_RGB32)));
    EXPECT_EQ(firstDifferentRow(decodedByCommand(rgb, scratch.path()), fixture.rows), -1);
}

TEST(QtPlugin, ALargerOrColourImageIsRefused)
{
    const testsupport::ScratchFolder scratch;
    QImage larger(WIDTH * 2, HEIGHT * 2, QImage::Format_Mono);
    // A single colour throughout, which leaves the size as the reason to refuse.
    larger.fill(0);
    QImage colour(WIDTH, HEIGHT, QImage::Format_RGB32);
    colour.fill(Qt::white);
    // One red pixel in a white image of the right size. Its grey value is 255 * 11 / 32 = 87,
    // which a plain threshold at 128 would turn black, so the writer has to look at the colour
    // itself.
    colour.setPixel(10, 10, qRgb(0xFF, 0, 0));
    QImage translucent(WIDTH, HEIGHT, QImage::Format_ARGB32);
    // Pure black at alpha 0x80: only the transparency stands in the way.
    translucent.fill(qRgba(0, 0, 0, 0x80));
    for (const QImage& image : {larger, colour, translucent}) {
        const std::string out = scratch / "refused.mac";
        QImageWriter writer(QString::fromStdString(out), "mac");
        EXPECT_FALSE(writer.write(image));
    }
}

} // namespace
} // namespace plugin_test

int main(int argc, char** argv)
{
    // Before Qt first looks for plug-ins: the build's folder first.
    setenv("QT_PLUGIN_PATH", MACPAINT_QT_PLUGIN_DIR, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's search for plug-ins uses the application's library paths, so the object is made before
    // the tests and lives until they have run.
    const QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
