/*
 * Reads a picture, turned as its metadata asks; the allocation limit set first holds for the whole
 * process.
 */
#include "pictureFile.h"

#include <QImageReader>

QImage readPicture(const QString& fileName, QString* errorString)
{
    QImageReader::setAllocationLimit(pictureAllocationLimitMB);
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() && errorString)
        *errorString = reader.errorString();
    return image;
}
