// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Filters pictures with one bilateral kernel forced, to compare the pixels of
// two builds (Linux and Windows) kernel by kernel:
//   kernel-pictures make <folder>                      photo-like test pictures (PNG)
//   kernel-pictures kernels                            the kernels this CPU runs, one a line
//   kernel-pictures filter <kernel> <out-folder> <picture>...
// `filter` writes, per picture and parameter set, <out-folder>/<name>-<set>.bmp
// (BMP: the bytes are the pixels, whatever zlib a build has). Exit code 3
// when this CPU cannot run the kernel, 1 on any other failure.
#include "bilateralFilter.h"
#include "bilateralKernels.h"
#include "filterParameters.h"
#include "moxelFilter.h"
#include "pictureFile.h"
#include "pictureWriter.h"
#include "syntheticPhoto.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>

#include <cstdio>

namespace {

struct parameterSet {
    const char* name;
    filterParameters values;
};

// The window's start values, and the widest window without quantization.
const parameterSet parameterSets[] = {
    { "default", filterParameters {} },
    { "d25-c61", filterParameters { 25, 61, 40, false, 12 } },
};

int fail(const QString& message)
{
    std::fprintf(stderr, "kernel-pictures: %s\n", qPrintable(message));
    return 1;
}

int makePictures(const QString& folder)
{
    QDir().mkpath(folder);
    // Widths that are and are not multiples of 4 and of 32 (the kernels' block).
    const QSize sizes[] = { { 97, 61 }, { 256, 128 }, { 333, 250 }, { 1021, 700 } };
    unsigned seed = 1;
    for (const QSize size : sizes) {
        const QString name = QStringLiteral("%1/photo-%2x%3.png").arg(folder).arg(size.width()).arg(size.height());
        if (!syntheticPhoto(size.width(), size.height(), seed++).save(name))
            return fail(QStringLiteral("cannot write %1").arg(name));
    }
    return 0;
}

int filterPictures(const QString& kernel, const QString& folder, const QStringList& pictures)
{
    if (!useBilateralKernel(kernel.toStdString())) {
        std::printf("kernel %s does not run on this CPU\n", qPrintable(kernel));
        return 3;
    }
    QDir().mkpath(folder);
    for (const QString& picture : pictures) {
        QString reason;
        const QImage image = readPicture(picture, &reason);
        if (image.isNull())
            return fail(QStringLiteral("%1: %2").arg(picture, reason));
        for (const parameterSet& set : parameterSets) {
            moxelFilter filter(set.values);
            filter.setImage(image);
            const QString name
                = QStringLiteral("%1/%2-%3.bmp").arg(folder, QFileInfo(picture).completeBaseName(), QLatin1String(set.name));
            if (!writePicture(filter.resultImage(), name, &reason))
                return fail(QStringLiteral("%1: %2").arg(name, reason));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("make"))
        return makePictures(arguments[2]);
    if (arguments.size() == 2 && arguments[1] == QLatin1String("kernels")) {
        for (const bilateralKernel* kernel : bilateralKernelsOnThisCpu())
            std::printf("%s\n", kernel->name);
        return 0;
    }
    if (arguments.size() >= 5 && arguments[1] == QLatin1String("filter"))
        return filterPictures(arguments[2], arguments[3], arguments.mid(4));
    return fail(QStringLiteral("usage: kernel-pictures make <folder> | kernels | filter <kernel> <out-folder> <picture>..."));
}
