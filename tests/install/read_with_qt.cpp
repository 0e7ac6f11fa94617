// The installed Qt plug-in as a Qt program meets it: found in Qt's own
// imageformats folder, picked by the file's first bytes. Each real file
// reads to its PBM's pixels; the first is written again, for the caller to
// read back with the command, and its name printed last.
//
//   read_with_qt FIXTURES OUTPUT
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>

namespace {

// The raster of a raw 576 x 720 PBM, 1 bits black.
QByteArray pbmRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    const QByteArray header = "P4\n576 720\n";
    return bytes.startsWith(header) ? bytes.mid(header.size()) : QByteArray();
}

QByteArray rowsOf(const QImage& image)
{
    QByteArray rows(72 * 720, '\0');
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                rows[y * 72 + x / 8] = static_cast<char>(rows[y * 72 + x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_with_qt FIXTURES OUTPUT\n");
        return 2;
    }
    const QDir fixtures(QString::fromLocal8Bit(argv[1]));
    int count = 0;
    QImage first;
    QString firstName;
    for (const QString& name : fixtures.entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(".pbm") || name == "MANIFEST.tsv" || name == "SOURCES.md") {
            continue;
        }
        QFile file(fixtures.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "read_with_qt: cannot open %s\n", qPrintable(name));
            return 1;
        }
        QImageReader reader(&file);
        const QImage image = reader.read();
        if (image.isNull() || image.size() != QSize(576, 720) ||
            rowsOf(image) != pbmRows(fixtures.filePath(name + ".pbm"))) {
            std::fprintf(stderr, "read_with_qt: %s: %s\n", qPrintable(name),
                         image.isNull() ? qPrintable(reader.errorString()) : "differs from its PBM");
            return 1;
        }
        if (first.isNull()) {
            first = image;
            firstName = name;
        }
        ++count;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[2]), "mac");
    writer.setText("Name", "Written by Qt");
    if (count < 33 || !writer.write(first)) {
        std::fprintf(stderr, "read_with_qt: %d files read; write: %s\n", count,
                     qPrintable(writer.errorString()));
        return 1;
    }
    std::printf("read_with_qt: %d files read to their PBMs; the first written again\n%s\n", count,
                qPrintable(firstName));
    return 0;
}
