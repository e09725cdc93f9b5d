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

// Pictures of a colour table: 1-bit and 8-bit palettes.
bool Indexed(QImage::Format format) {
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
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
    // A palette picture is read whole: scaled by its reader it keeps its pixels' indexes
    // but loses its colour table, and an orange square shows as black and white.
    const bool larger = size.width() > box.width() || size.height() > box.height();
    if (larger && !Indexed(reader.imageFormat()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // In true colour, so that scaling blends colours rather than indexes.
    if (Indexed(image.format()))
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
