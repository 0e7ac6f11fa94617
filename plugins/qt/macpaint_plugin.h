// The Qt image-format plug-in of MacPaint pictures, on libmacpaint: every
// probe, load and save is the filter module's.
//
// Formats "mac", "pntg", "pnt" and "macp", MIME type image/x-macpaint. A read
// gives a 576 x 720 QImage::Format_Mono image (index 0 white, 1 black), from
// a file or a sequential device, with the text keys "Layout" ("MacBinary"
// or "plain"), "Version" (the data fork's version word) and, for a MacBinary
// file, "Name" (the Mac name). A write takes a 576 x 720 image of opaque
// black and white pixels, in any QImage format, and writes a MacBinary II
// file named by the text key "Name" ("Layout" "plain": the data fork alone);
// any other size, or a grey, colour or translucent pixel, is refused.
#ifndef PLUGINS_QT_MACPAINT_PLUGIN_H
#define PLUGINS_QT_MACPAINT_PLUGIN_H

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QMap>
#include <QString>

namespace macpaint_plugin {

class MacPaintHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool write(const QImage& image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    // Whether the device's next bytes are a MacPaint file; reads nothing.
    [[nodiscard]] static bool canRead(QIODevice* device);

private:
    // The text keys a writer was given, beside the image's own.
    QMap<QString, QString> description_;
};

class MacPaintPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "macpaint.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

} // namespace macpaint_plugin

#endif // PLUGINS_QT_MACPAINT_PLUGIN_H
