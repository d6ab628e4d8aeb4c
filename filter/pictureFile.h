#pragma once

#include <QImage>
#include <QString>

// Qt's readers refuse any picture that decodes to more than this many
// megabytes. Qt's own default (128 MB, about 33 megapixels) turns away
// ordinary camera photos; 1024 MB admits pictures up to about 250 megapixels
// (16-bit PNGs up to about 125) while a header claiming 30000 x 30000 is
// still refused before anything large is allocated.
constexpr int pictureAllocationLimitMB = 1024;

// Reads a picture the way the program opens it: format decided from name and
// content, turned upright according to its EXIF orientation. A null image
// when the file cannot be read; `errorString`, if given, then says why.
QImage readPicture(const QString& fileName, QString* errorString = nullptr);
