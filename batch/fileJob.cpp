#include "fileJob.h"

#include "moxelFilter.h"
#include "outputWriter.h"
#include "pictureFile.h"

#include <QDir>
#include <QFileInfo>
#include <opencv2/core.hpp>

#include <new>
#include <stdexcept>

std::optional<QString> filterFile(const QString& input, const QString& output, const filterParameters& parameters,
    bool overwrite, int maxMegapixels)
{
    try {
        // A shell hands over a folder when the user meant its pictures.
        if (QFileInfo(input).isDir())
            return QStringLiteral("It is a folder; to filter the pictures in it, give %1.")
                .arg(QDir(input).filePath(QStringLiteral("*.jpg")));
        QString readError;
        QImage picture = readPicture(input, &readError, maxMegapixels);
        if (picture.isNull())
            return readError.isEmpty() ? QStringLiteral("cannot be read") : readError;

        moxelFilter filter(parameters);
        filter.setImage(std::move(picture));

        return writeOutput(output, overwrite, [&filter](const QString& name, QString* reason) { return filter.saveImage(name, reason); });
    } catch (const std::bad_alloc&) {
        return QStringLiteral("not enough memory to filter this picture");
    } catch (const cv::Exception& error) {
        return error.code == cv::Error::StsNoMem
            ? QStringLiteral("not enough memory to filter this picture")
            : QStringLiteral("the picture could not be filtered (%1)").arg(QString::fromStdString(error.msg));
    } catch (const std::exception& error) {
        return QStringLiteral("the picture could not be filtered (%1)").arg(QString::fromLocal8Bit(error.what()));
    }
}
