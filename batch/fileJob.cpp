#include "fileJob.h"

#include "imageBridge.h"
#include "moxelFilter.h"
#include "outputWriter.h"
#include "pictureFile.h"
#include "pictureFormats.h"

#include <QDir>
#include <QFileInfo>
#include <opencv2/core.hpp>

#include <new>
#include <stdexcept>

std::optional<QString> filterFile(const QString& input, const QString& output, const filterParameters& parameters,
    bool overwrite, int maxMegapixels, bool strict, QString* damage)
{
    try {
        // A shell hands over a folder when the user meant its pictures.
        if (QFileInfo(input).isDir())
            return QStringLiteral("It is a folder; to filter the pictures in it, give %1.")
                .arg(QDir(input).filePath(QStringLiteral("*.jpg")));
        pictureReading reading = readPictureFile(input, maxMegapixels);
        if (reading.picture.isNull())
            return reading.problem.isEmpty() ? QStringLiteral("cannot be read") : reading.problem;
        if (!reading.damage.isEmpty()) {
            if (strict)
                return QStringLiteral("damaged: %1 (--strict)").arg(reading.damage);
            if (damage)
                *damage = reading.damage;
        }
        // The result has the working size; refused now rather than after
        // all the filtering, by an encoder that would say only "Unknown error".
        if (const std::optional<writableFormat> format = writableFormatForName(output)) {
            const QSize working(workingWidth(reading.picture.width()), reading.picture.height());
            if (const QString reason = unwritableSizeReason(working, *format); !reason.isEmpty())
                return reason;
        }

        moxelFilter filter(parameters);
        filter.setImage(std::move(reading.picture));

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
