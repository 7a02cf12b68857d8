#pragma once
// Pictures that the server sends (project and model thumbnails) are decoded under an
// allocation limit: a picture whose pixels would take more memory is refused before anything
// is allocated for it.

#include <QByteArray>
#include <QImage>

namespace velmora {

// The picture in `bytes` (any format the toolkit reads); an image without pixels when the
// bytes are no picture or when its pixels would take more than `allocationLimitMb` megabytes.
QImage DecodeLimitedImage(const QByteArray& bytes, int allocationLimitMb);

}  // namespace velmora
