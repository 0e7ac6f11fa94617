/*
 * Turns MacPaint bytes into QImages and back for Qt's image readers and writers. The plug-in class
 * answers from a format key or the device's first bytes, and hands out a handler bound to that
 * device. A read collects the bytes, has the module decode them and copies the rows into a 1-bit
 * image; a write packs pixels into the same row form, has the module encode them and sends the
 * result to the device. Text travels beside the pixels: write merges the image's keys with the
 * description from setOption, which must therefore be called first.
 */
#include "plugins/qt/macpaint_plugin.h"

#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "plugins/common/plugin_support.h"

namespace macpaint_plugin {
namespace {

constexpr int WIDTH = MACPAINT_WIDTH;
constexpr int HEIGHT = MACPAINT_HEIGHT;
constexpr std::size_t STRIDE = MACPAINT_STRIDE;

// The probe of a version-0 file reads up to byte 515.
constexpr qint64 PROBE_BYTES = 516;

// write looks up Name and Layout under the same keys that textOf stores, so a picture read and
// written again carries both over; Version is only reported.
constexpr QLatin1String NAME_KEY("Name");
constexpr QLatin1String LAYOUT_KEY("Layout");
constexpr QLatin1String VERSION_KEY("Version");

// The span borrows the array's memory, so the array must outlive it. The temporary that canRead
// passes lasts to the end of the full expression, which is long enough there.
[[nodiscard]] std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) noexcept
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// What the file says of itself, as text keys.
[[nodiscard]] QMap<QString, QString> textOf(const macpaint_file_info& info)
{
    QMap<QString, QString> text;
    const bool wrapped = info.layout == MACPAINT_LAYOUT_MACBINARY;
    text.insert(LAYOUT_KEY, wrapped ? QStringLiteral("MacBinary") : QStringLiteral("plain"));
    text.insert(VERSION_KEY, QString::number(info.version));
    if (wrapped) {
        text.insert(NAME_KEY, QString::fromUtf8(info.mac_name));
    }
    return text;
}

// Up to the most the module reads, from a file or a stream alike.
[[nodiscard]] QByteArray readFile(QIODevice& device)
{
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(READ_LIMIT));
    qsizetype filled = 0;
    // A device may hand over less than was asked, hence the loop. Zero or an error ends it, and
    // the array is then cut to the bytes that arrived.
    while (filled < bytes.size()) {
        const qint64 count = device.read(bytes.data() + filled, bytes.size() - filled);
        if (count <= 0) {
            break;
        }
        filled += static_cast<qsizetype>(count);
    }
    bytes.truncate(filled);
    return bytes;
}

// "Key: value" pairs, an empty line between, as QImageWriter::setText
// hands them on.
[[nodiscard]] QMap<QString, QString> parseDescription(const QString& description)
{
    QMap<QString, QString> text;
    for (const QString& pair : description.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        // Only the first colon splits, so "Name: a:b" gives the value "a:b". A pair with no colon
        // (-1) or with nothing before it (0) is dropped, and a repeated key keeps its last value.
        const qsizetype colon = pair.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            text.insert(pair.left(colon).trimmed(), pair.mid(colon + 1).trimmed());
        }
    }
    return text;
}

// The reverse of parseDescription. QMap walks its keys in sorted order, so a MacBinary file gives
// Layout, then Name, then Version.
[[nodiscard]] QString describe(const QMap<QString, QString>& text)
{
    QStringList pairs;
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        pairs << it.key() + QStringLiteral(": ") + it.value();
    }
    return pairs.join(QStringLiteral("\n\n"));
}

// The image's rows in MacPaint's form; false when a pixel has no place in
// one.
[[nodiscard]] bool packRows(const QImage& image, std::vector<std::uint8_t>& rows)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < HEIGHT; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * STRIDE;
        for (int x = 0; x < WIDTH; ++x) {
            const QRgb pixel = line[x];
            const std::optional<bool> black =
                isBlack(static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                        static_cast<std::uint8_t>(qBlue(pixel)), static_cast<std::uint8_t>(qAlpha(pixel)));
            if (!black) {
                return false;
            }
            if (*black) {
                const auto column = static_cast<std::size_t>(x);
                // The leftmost pixel is the high bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. Bits
                // are set here but not cleared, so rows must come in zeroed.
                row[column / 8] = static_cast<std::uint8_t>(row[column / 8] | (0x80u >> (column % 8)));
            }
        }
    }
    return true;
}

} // namespace

bool MacPaintHandler::canRead(QIODevice* device)
{
    if (device == nullptr) {
        return false;
    }
    const Opened opened = openModule();
    if (opened.result != MACPAINT_OK) {
        return false;
    }
    return acceptedFlags(*opened.module, bytesOf(device->peek(PROBE_BYTES))).has_value();
}

bool MacPaintHandler::canRead() const
{
    if (!canRead(device())) {
        return false;
    }
    setFormat("mac");
    return true;
}

// Consumes the device's bytes and assigns *image only once everything has succeeded; on a false
// return the caller's image is as it was.
bool MacPaintHandler::read(QImage* image)
{
    const Opened opened = openModule();
    if (opened.result != MACPAINT_OK || device() == nullptr) {
        return false;
    }
    const QByteArray bytes = readFile(*device());
    const Loaded loaded = load(*opened.module, bytesOf(bytes));
    if (loaded.result != MACPAINT_OK) {
        qWarning("MacPaint: %s", macpaint_message(loaded.result));
        return false;
    }

    QImage result(WIDTH, HEIGHT, QImage::Format_Mono);
    if (result.isNull()) {
        return false;
    }
    // Index 1 is black because a set bit is black in the module's rows. Format_Mono also keeps the
    // leftmost pixel in the high bit, so each row can be copied whole.
    result.setColorTable({qRgb(0xFF, 0xFF, 0xFF), qRgb(0, 0, 0)});
    const std::uint8_t* rows = macpaint_image_rows(loaded.image.get());
    for (int y = 0; y < HEIGHT; ++y) {
        std::memcpy(result.scanLine(y), rows + static_cast<std::size_t>(y) * STRIDE, STRIDE);
    }
    const QMap<QString, QString> text = textOf(*macpaint_image_info(loaded.image.get()));
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        result.setText(it.key(), it.value());
    }
    *image = result;
    return true;
}

bool MacPaintHandler::write(const QImage& image)
{
    if (image.width() != WIDTH || image.height() != HEIGHT) {
        qWarning("MacPaint: a MacPaint picture is 576 x 720 pixels");
        return false;
    }
    std::vector<std::uint8_t> rows(STRIDE * HEIGHT, 0);
    if (!packRows(image, rows)) {
        qWarning("MacPaint: a MacPaint picture holds only opaque black and white pixels");
        return false;
    }

    // The writer's text over the image's own.
    QMap<QString, QString> text;
    for (const QString& key : image.textKeys()) {
        text.insert(key, image.text(key));
    }
    text.insert(description_);
    // options keeps a pointer into this array, so name has to stay alive until the save call
    // returns.
    const QByteArray name = text.value(NAME_KEY).toUtf8();
    macpaint_save_options options;
    macpaint_save_options_init(&options);
    options.mac_name = name.constData();
    // Letter case is ignored, and a missing or different value leaves the layout that
    // macpaint_save_options_init set.
    if (text.value(LAYOUT_KEY).compare(QStringLiteral("plain"), Qt::CaseInsensitive) == 0) {
        options.layout = MACPAINT_LAYOUT_PLAIN;
    }

    const Opened opened = openModule();
    if (opened.result != MACPAINT_OK) {
        qWarning("MacPaint: %s", macpaint_message(opened.result));
        return false;
    }
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    const std::int32_t result =
        macpaint_save_memory(opened.module.get(), rows.data(), STRIDE, &options, &data, &size);
    const SavedBytes saved(data);
    if (result != MACPAINT_OK) {
        qWarning("MacPaint: %s", macpaint_message(result));
        return false;
    }
    // A device that takes fewer bytes than the file has makes the write fail.
    const auto length = static_cast<qint64>(size);
    return device() != nullptr &&
           device()->write(reinterpret_cast<const char*>(saved.get()), length) == length;
}

QVariant MacPaintHandler::option(ImageOption option) const
{
    switch (option) {
    case Size:
        return QSize(WIDTH, HEIGHT);
    case ImageFormat:
        return QImage::Format_Mono;
    case Description: {
        // What the file says of itself, before it is read.
        if (device() == nullptr) {
            return {};
        }
        const Opened opened = openModule();
        // Peeking leaves the position alone, so a later read still starts at the file's first
        // byte.
        const QByteArray bytes = device()->peek(static_cast<qint64>(READ_LIMIT));
        macpaint_file_info info{};
        if (opened.result != MACPAINT_OK ||
            macpaint_probe_memory(opened.module.get(), bytes.constData(),
                                  static_cast<std::size_t>(bytes.size()), MACPAINT_LOAD_FORCE,
                                  &info) != MACPAINT_OK) {
            return {};
        }
        return describe(textOf(info));
    }
    default:
        return {};
    }
}

// A new Description replaces the earlier one whole; other options are ignored.
void MacPaintHandler::setOption(ImageOption option, const QVariant& value)
{
    if (option == Description) {
        description_ = parseDescription(value.toString());
    }
}

bool MacPaintHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == Description;
}

QImageIOPlugin::Capabilities MacPaintPlugin::capabilities(QIODevice* device,
                                                          const QByteArray& format) const
{
    const QByteArrayList keys = {"mac", "pntg", "pnt", "macp"};
    // A known key, in upper or lower case, is answered without touching the device, and any other
    // non-empty format gets nothing. Only an empty format leads to a look at the device itself.
    if (keys.contains(format.toLower())) {
        return {CanRead | CanWrite};
    }
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) {
        return {};
    }
    Capabilities capabilities;
    if (device->isReadable() && MacPaintHandler::canRead(device)) {
        capabilities |= CanRead;
    }
    if (device->isWritable()) {
        capabilities |= CanWrite;
    }
    return capabilities;
}

QImageIOHandler* MacPaintPlugin::create(QIODevice* device, const QByteArray& format) const
{
    // The caller takes ownership of the handler, as Qt's plug-in interface has it.
    auto* handler = new MacPaintHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

} // namespace macpaint_plugin
