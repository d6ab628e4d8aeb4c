// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fileJob.h"

#include "imageBridge.h"
#include "moxelFilter.h"
#include "outputWriter.h"
#include "pictureFile.h"
#include "workingMemory.h"
#include "pictureWriter.h"
#include "pictureFormats.h"

#include <QDir>
#include <QFileInfo>
#include <opencv2/core.hpp>

#include <new>
#include <stdexcept>

namespace {

// Takes one picture from input file to output file and reports what became of it. filterPicture
// reads the picture, refuses what cannot succeed before spending time on filtering, runs the
// filter and passes the result to writeFiltered, whose outcome it completes with what was learned
// while reading. Standard and OpenCV exceptions end here as failed outcomes with a reason, so one
// bad picture need not end a batch. filterFile wraps the same path for callers that only need a
// reason or nothing.
fileOutcome failure(const QString& reason) { return { fileOutcome::kind::failed, reason, {}, {} }; }

// Replacing is allowed only for existingOutput::replace. Skip and refuse write under the same
// condition and differ only in how an output that already exists is reported.
fileOutcome writeFiltered(const moxelFilter& filter, const QString& output, const fileJobSettings& settings)
{
    // Filled through the pointer handed to writePicture while writeOutput runs, so it is read only
    // after that call has returned.
    QString notice;
    const auto write = [&](const QString& name, QString* reason) {
        return writePicture(filter.resultImage(), name, reason, settings.quality, {}, &notice);
    };
    const writeResult written = writeOutput(output, settings.whenOutputExists == existingOutput::replace, write);
    switch (written.what) {
    case writeResult::outcome::written:
        return { fileOutcome::kind::written, {}, {}, notice };
    case writeResult::outcome::outputExists:
        // Another run over the same list (an older Slurm task still running)
        // got there first: with --skip-existing that is what skipping is for.
        if (settings.whenOutputExists == existingOutput::skip)
            return { fileOutcome::kind::skipped, {}, {}, {} };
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
                    .arg(QDir::toNativeSeparators(QDir(input).filePath(QStringLiteral("*.jpg")))));
        // The picture arrives in one of two forms: in reading.source, or, when that is empty, in
        // reading.picture. The size check and the filter call below both choose by this.
        workingPictureReading reading = readWorkingPicture(input, allocateSourceBuffer, {}, settings.maxMegapixels);
        if (reading.isNull())
            return failure(reading.problem.isEmpty() ? QStringLiteral("cannot be read") : reading.problem);
        if (!reading.damage.isEmpty() && settings.strict)
            return failure(QStringLiteral("damaged: %1 (--strict)").arg(reading.damage));
        // Refused now rather than after all the filtering, by an encoder
        // that would say only "Unknown error".
        if (const std::optional<writableFormat> format = writableFormatForName(output)) {
            // The width comes from reading.width because the source buffer's columns can be padded
            // beyond the picture; only its rows are taken as the height.
            const QSize size = reading.source.empty() ? reading.picture.size()
                                                      : QSize(reading.width, reading.source.rows);
            if (const QString reason = unwritableSizeReason(size, *format); !reason.isEmpty())
                return failure(reason);
        }
        // Reading cannot be cut short; what follows can.
        if (control.stopRequested && control.stopRequested())
            return { fileOutcome::kind::stopped, {}, {}, {} };

        moxelFilter filter(settings.parameters);
        // Only the chosen form is moved into the filter. From here on neither reading.picture nor
        // reading.source may be used, just the plain fields such as damage and pictureCount.
        const bool done = reading.source.empty()
            ? filter.setImage(std::move(reading.picture), control)
            : filter.setSourceImage(std::move(reading.source), reading.width, settings.parameters, control, reading.traits);
        if (!done)
            return { fileOutcome::kind::stopped, {}, {}, {} };
        fileOutcome outcome = writeFiltered(filter, output, settings);
        // Set whatever the outcome is, but meaningful only for a written one.
        outcome.damage = reading.damage;
        const QString others = openingNote(reading.pictureCount, reading.profileLost);
        // The separator appears only when both parts have text: "first of 3 pictures" alone stays
        // as it is, and with a notice from writing it becomes "first of 3 pictures; " followed by
        // that notice.
        outcome.note = others.isEmpty() || outcome.note.isEmpty() ? others + outcome.note
                                                                  : others + QStringLiteral("; ") + outcome.note;
        return outcome;
    } catch (const std::bad_alloc&) {
        // This handler and the OpenCV one must stay ahead of std::exception, the base class of
        // both, or their own messages would never be used.
        return failure(QStringLiteral("not enough memory to filter this picture"));
    } catch (const cv::Exception& error) {
        // OpenCV reports a failed allocation with its own exception, so running out of memory can
        // arrive by either route and gets the same text.
        return failure(error.code == cv::Error::StsNoMem
                ? QStringLiteral("not enough memory to filter this picture")
                : QStringLiteral("the picture could not be filtered (%1)").arg(QString::fromStdString(error.msg)));
    } catch (const std::exception& error) {
        return failure(
            QStringLiteral("the picture could not be filtered (%1)").arg(QString::fromLocal8Bit(error.what())));
    }
}

std::optional<QString> filterFile(const QString& input, const QString& output, const filterParameters& parameters,
    bool overwrite, int maxMegapixels, bool strict, QString* damage)
{
    const fileJobSettings settings {
        parameters, overwrite ? existingOutput::replace : existingOutput::refuse, maxMegapixels, std::nullopt, strict
    };
    const fileOutcome outcome = filterPicture(input, output, settings);
    if (outcome.what != fileOutcome::kind::written)
        return outcome.reason;
    // On any other outcome the caller's string keeps its old value.
    if (damage)
        *damage = outcome.damage;
    return std::nullopt;
}
