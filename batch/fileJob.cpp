#include "fileJob.h"

#include "moxelFilter.h"
#include "outputWriter.h"
#include "pictureFile.h"
#include "pictureWriter.h"

#include <QDir>
#include <QFileInfo>
#include <opencv2/core.hpp>

#include <new>
#include <stdexcept>

namespace {

fileOutcome failure(const QString& reason) { return { fileOutcome::kind::failed, reason }; }

fileOutcome writeFiltered(const moxelFilter& filter, const QString& output, const fileJobSettings& settings)
{
    const auto write = [&](const QString& name, QString* reason) {
        return writePicture(filter.resultImage(), name, reason, settings.quality);
    };
    const writeResult written = writeOutput(output, settings.whenOutputExists == existingOutput::replace, write);
    switch (written.what) {
    case writeResult::outcome::written:
        return { fileOutcome::kind::written, {} };
    case writeResult::outcome::outputExists:
        // Another run over the same list (an older Slurm task still running)
        // got there first: with --skip-existing that is what skipping is for.
        if (settings.whenOutputExists == existingOutput::skip)
            return { fileOutcome::kind::skipped, {} };
        return failure(written.message);
    case writeResult::outcome::failed:
        break;
    }
    return failure(written.message);
}

} // namespace

fileOutcome filterPicture(
    const QString& input, const QString& output, const fileJobSettings& settings, const passControl& control)
{
    try {
        // A shell hands over a folder when the user meant its pictures.
        if (QFileInfo(input).isDir())
            return failure(QStringLiteral("It is a folder; to filter the pictures in it, give %1.")
                    .arg(QDir(input).filePath(QStringLiteral("*.jpg"))));
        QString readError;
        QImage picture = readPicture(input, &readError, settings.maxMegapixels);
        if (picture.isNull())
            return failure(readError.isEmpty() ? QStringLiteral("cannot be read") : readError);
        // Reading cannot be cut short; what follows can.
        if (control.stopRequested && control.stopRequested())
            return { fileOutcome::kind::stopped, {} };

        moxelFilter filter(settings.parameters);
        if (!filter.setImage(std::move(picture), control))
            return { fileOutcome::kind::stopped, {} };
        return writeFiltered(filter, output, settings);
    } catch (const std::bad_alloc&) {
        return failure(QStringLiteral("not enough memory to filter this picture"));
    } catch (const cv::Exception& error) {
        return failure(error.code == cv::Error::StsNoMem
                ? QStringLiteral("not enough memory to filter this picture")
                : QStringLiteral("the picture could not be filtered (%1)").arg(QString::fromStdString(error.msg)));
    } catch (const std::exception& error) {
        return failure(
            QStringLiteral("the picture could not be filtered (%1)").arg(QString::fromLocal8Bit(error.what())));
    }
}

std::optional<QString> filterFile(
    const QString& input, const QString& output, const filterParameters& parameters, bool overwrite, int maxMegapixels)
{
    const fileJobSettings settings {
        parameters, overwrite ? existingOutput::replace : existingOutput::refuse, maxMegapixels, std::nullopt
    };
    const fileOutcome outcome = filterPicture(input, output, settings);
    if (outcome.what == fileOutcome::kind::written)
        return std::nullopt;
    return outcome.reason;
}
