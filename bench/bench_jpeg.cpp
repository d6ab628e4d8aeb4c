// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Opening a 24-MP JPEG (6000 x 4000, quality 90, 4:2:0, made in the run):
// libjpeg-turbo's scanline decode into a plain RGB buffer (the floor),
// Qt's reader, Qt's reader plus the conversion to the filter's source buffer (an
// Open up to the first pass, before our decoder), our decoder straight into
// the source buffer, and an Open to its first result both ways. Each
// benchmark after the first reports `x_libjpeg`: its mean time over the
// floor's, measured in the same run, the figure to read on a shared machine.
#include "imageBridge.h"
#include "moxelFilter.h"
#include "pictureFile.h"
#include "syntheticPhoto.h"
#include "workingMemory.h"

#include <QImageWriter>
#include <QTemporaryDir>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

const QString& photoFile()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("photo_24mp.jpg"));
        QImageWriter writer(file, "JPEG");
        writer.setQuality(90);
        writer.write(syntheticPhoto(6000, 4000, 24));
        return file;
    }();
    return path;
}

// Mean seconds per run of each benchmark so far, for the ratios.
std::map<std::string, double>& means()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body&& body)
{
    const QString& path = photoFile();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body(path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    const double mean = total / double(state.iterations());
    means()[name] = mean;
    if (name != "libjpeg") {
        const auto floor = means().find("libjpeg");
        if (floor != means().end())
            state.counters["x_libjpeg"] = mean / floor->second;
    }
}

// libjpeg-turbo's scanline decode into a plain RGB buffer, as TurboJPEG's
// tjDecompress2() calls it: as many rows a call as the library gives, into
// new memory as our decoder's buffer is.
void libjpegDecode(const QString& path)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * 3;
    cv::Mat working = allocateWorkingMat(cv::Size(int(info.output_width), int(info.output_height)), CV_8UC3);
    JSAMPLE* pixels = working.data;
    std::vector<JSAMPROW> rows(info.output_height);
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels + y * stride;
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows.data() + info.output_scanline, info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels);
}

void BM_libjpegAlone(benchmark::State& state)
{
    timed(state, "libjpeg", [](const QString& path) { libjpegDecode(path); });
}

void BM_qtReader(benchmark::State& state)
{
    timed(state, "qt", [](const QString& path) {
        const QImage picture = readPicture(path);
        benchmark::DoNotOptimize(picture.constBits());
    });
}

// What prepare() makes of Qt's picture: 32-bit pixels, padded, then BGR.
void BM_qtToSourceBuffer(benchmark::State& state)
{
    timed(state, "qt+convert", [](const QString& path) {
        QImage picture = readPicture(path);
        cv::Mat bgra = qImageToIpl(picture);
        if (const int extra = workingWidth(bgra.cols) - bgra.cols; extra > 0)
            bgra = padImage(bgra, extra, 'R');
        cv::Mat source;
        cv::cvtColor(bgra, source, cv::COLOR_BGRA2BGR);
        benchmark::DoNotOptimize(source.data);
    });
}

void BM_ourDecoder(benchmark::State& state)
{
    timed(state, "ours", [](const QString& path) {
        const workingPictureReading reading = readWorkingPicture(path, allocateSourceBuffer);
        if (reading.source.empty())
            std::abort(); // this build has no decoder of its own
        benchmark::DoNotOptimize(reading.source.data);
    });
}

// An Open to its first result at the default values, before and now.
void BM_openToResultWithQt(benchmark::State& state)
{
    timed(state, "open qt", [](const QString& path) {
        moxelFilter filter;
        filter.setImage(readPicture(path));
        benchmark::DoNotOptimize(filter.resultImage().constBits());
    });
}

void BM_openToResultWithOurs(benchmark::State& state)
{
    timed(state, "open ours", [](const QString& path) {
        moxelFilter filter;
        workingPictureReading reading = readWorkingPicture(path, allocateSourceBuffer);
        filter.setSourceImage(std::move(reading.source), reading.width, filter.parameters(), passControl {});
        benchmark::DoNotOptimize(filter.resultImage().constBits());
    });
}

} // namespace

BENCHMARK(BM_libjpegAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_qtReader)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_qtToSourceBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ourDecoder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_openToResultWithQt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_openToResultWithOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
