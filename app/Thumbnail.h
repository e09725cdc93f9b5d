// Small previews of pictures, decoded in memory from their bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The most bytes of one picture that are read for its preview.
inline constexpr qsizetype kThumbnailMaxBytes = qsizetype(64) << 20;
// The most memory, in MiB, that decoding one preview may take.
inline constexpr int kThumbnailAllocationLimitMiB = 256;

// The picture held in bytes, scaled down to fit box with its proportions kept (never
// enlarged).  A null image when the bytes are no picture that an installed image format
// reads, are damaged, or would take more than limitMiB of memory to decode.
QImage DecodeThumbnail(const QByteArray& bytes, QSize box, int limitMiB = kThumbnailAllocationLimitMiB);
