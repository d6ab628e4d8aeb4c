// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// PNG writing of a filtered 12-MP photo at the qualities Qt's PNG writer
// turns into zlib levels 0..9 ((100 - quality) * 9 / 91; -1 is libpng's
// default), with the saved file's size as a counter: size_ratio is the file
// size over the raw pixel size (width x height x 3). Two results: the
// default settings (quantized, flat areas) and quantization off (smooth
// gradients, the harder case). Each encoding is read back once and compared,
// so a level that lost a pixel shows as an error. Compare times as ratios to
// quality 100 (level 0, uncompressed) within one run.
#include "moxelFilter.h"
#include "syntheticPhoto.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <benchmark/benchmark.h>

#include <map>

namespace {

const QImage& filteredPhoto(bool quantized)
{
    static std::map<bool, QImage> results;
    auto found = results.find(quantized);
    if (found == results.end()) {
        filterParameters parameters;
        parameters.toQuantize = quantized;
        moxelFilter filter(parameters);
        filter.setImage(syntheticPhoto(4000, 3000, 42));
        found = results.emplace(quantized, filter.resultImage()).first;
    }
    return found->second;
}

QByteArray encodePng(const QImage& picture, int quality)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    writer.write(picture);
    return buffer.data();
}

void BM_savePng(benchmark::State& state)
{
    const int quality = int(state.range(0));
    const QImage& picture = filteredPhoto(state.range(1) != 0);
    QByteArray encoded;
    for (auto _ : state) {
        encoded = encodePng(picture, quality);
        benchmark::DoNotOptimize(encoded.constData());
    }
    QBuffer readBack(&encoded);
    readBack.open(QIODevice::ReadOnly);
    if (QImageReader(&readBack, "png").read().convertToFormat(QImage::Format_RGB888) != picture)
        state.SkipWithError("the pixels read back differ");
    const double raw = double(picture.width()) * picture.height() * 3;
    state.counters["size_ratio"] = double(encoded.size()) / raw;
    state.counters["zlib_level"] = quality < 0 ? -1 : (100 - quality) * 9 / 91;
}

// The whole save as the user waits for it: encoding into a QSaveFile in
// the build folder, which commits by syncing the file to disk and renaming
// it over the old one (as writePicture does).
void BM_savePngFile(benchmark::State& state)
{
    const int quality = int(state.range(0));
    const QImage& picture = filteredPhoto(state.range(1) != 0);
    const QString path = QStringLiteral("bench_save_result.png");
    for (auto _ : state) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        QImageWriter writer(&file, "png");
        writer.setQuality(quality);
        if (!writer.write(picture) || !file.commit())
            state.SkipWithError("the file could not be written");
    }
    state.counters["size_ratio"] = double(QFileInfo(path).size()) / (double(picture.width()) * picture.height() * 3);
    QFile::remove(path);
}

} // namespace

// Args: quality, quantized (1) or not (0).
BENCHMARK(BM_savePng)
    ->ArgsProduct({ { 100, 89, 79, 69, 59, 49, -1, 0 }, { 1, 0 } })
    ->ArgNames({ "quality", "quantized" })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_savePngFile)
    ->ArgsProduct({ { 100, 89, 79 }, { 1, 0 } })
    ->ArgNames({ "quality", "quantized" })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
