#include "Thumbnail.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// Some formats decode a scaled picture row by row without allocating it whole, which
// leaves the allocation limit unchecked; the time still grows with every pixel, so the
// pixel count is held to the same bound.  Drawings are rendered at the scaled size only.
bool TooLarge(const QImageReader& reader, QSize size, int limitMiB) {
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") return false;
    return qint64(size.width()) * size.height() * 4 > (qint64(limitMiB) << 20);
}

}  // namespace

QImage DecodeThumbnail(const QByteArray& bytes, QSize box, int limitMiB) {
    if (bytes.isEmpty() || bytes.size() > kThumbnailMaxBytes || box.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    // A few KiB of compressed data may unpack to gigabytes: the limit refuses such a picture.
    reader.setAllocationLimit(limitMiB);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || TooLarge(reader, size, limitMiB)) return {};
    // Formats that scale while decoding (JPEG, SVG) then never build the full picture.
    if (size.width() > box.width() || size.height() > box.height())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
