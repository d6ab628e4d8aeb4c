#include "pictureFile.h"

#include <QImageReader>

QImage readPicture(const QString& fileName, QString* errorString)
{
    // Process-wide setting; made once, so that readers on several threads
    // never write it at the same time.
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(pictureAllocationLimitMB);
        return true;
    }();
    Q_UNUSED(limitSet);
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() && errorString)
        *errorString = reader.errorString();
    return image;
}
