// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Opening a picture against changing a control, on a 12-MP photo, as the
// window uses the filter: it keeps the result it shows and lets the one
// before go. Three pairs, each meant to cost the same:
//   FirstPass     the first pass of a picture just opened (after another one
//                 of the same size), against
//   RepeatedPass  the same work again on the same picture (Colour Sigma
//                 moved between two neighbours: everything from the
//                 smoothing on);
//   FirstChange   the first such change after an Open, against
//   LaterChange   a later one;
//   OpenJpeg      the window's worker opening a 24-MP JPEG (after another
//                 one) up to its first result, decoding included, against
//                 the worker's full pass on it with new values, in turns;
//   OpenHeic      the worker opening a 12-MP HEIC of a phone's size up to
//                 its first result, against opening a JPEG of the same
//                 photo, in turns, in CPU time (the decoders use several
//                 threads). The HEIC is made with heif-enc (Debian:
//                 libheif-examples) from a PNG of the photo, once per run.
// Time is wall time per pass; `cpu_ms` adds the process's CPU time, page
// faults included. The figures that matter are ratios within one run.
//   bench_open [--benchmark_filter=...]
#include "moxelFilter.h"
#include "moxelFilterWorker.h"
#include "syntheticPhoto.h"
#include "workingMemory.h"

#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

const cv::Size pictureSize(4000, 3000);

double processCpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// A picture in the source buffer's form, as a reader hands it over: in new
// memory that the decoder has written.
cv::Mat freshSource(unsigned seed)
{
    static const cv::Mat pictures[2] = { syntheticPhotoBgr(pictureSize, 1), syntheticPhotoBgr(pictureSize, 2) };
    cv::Mat source = allocateWorkingMat(pictureSize, CV_8UC3);
    pictures[seed % 2].copyTo(source);
    return source;
}

filterParameters valuesFor(bool flip)
{
    filterParameters p;
    p.colSigma = flip ? 33 : 31;
    return p;
}

// A filter with a picture open, and the window's side: the result it shows,
// the one before let go; then, as the worker does once a result is out, the
// memory of the next one made ready.
struct filterOnScreen {
    moxelFilter filter { valuesFor(false) };
    QImage shown;
    filterOnScreen() { open(0); }
    void open(unsigned picture)
    {
        filter.setSourceImage(freshSource(picture), pictureSize.width, valuesFor(false), {});
        show();
    }
    void show()
    {
        shown = filter.resultImage();
        filter.prepareKeptMemory();
    }
};

template <typename Step>
void timed(benchmark::State& state, Step&& step)
{
    const double cpuBefore = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    step();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    state.counters["cpu_ms"] += processCpuMs() - cpuBefore;
}

void finish(benchmark::State& state)
{
    state.counters["cpu_ms"] /= double(state.iterations());
}

void FirstPass(benchmark::State& state)
{
    filterOnScreen window;
    unsigned picture = 0;
    for (auto _ : state) {
        cv::Mat source = freshSource(++picture);
        timed(state, [&] { window.filter.setSourceImage(std::move(source), pictureSize.width, valuesFor(false), {}); });
        window.show();
    }
    finish(state);
}

void RepeatedPass(benchmark::State& state)
{
    filterOnScreen window;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        timed(state, [&] { window.filter.update(valuesFor(flip)); });
        window.show();
    }
    finish(state);
}

// A change right after an Open, or after `changesBefore` others.
void changeAfterOpen(benchmark::State& state, int changesBefore)
{
    filterOnScreen window;
    unsigned picture = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.open(++picture);
        bool flip = false;
        for (int i = 0; i < changesBefore; ++i) {
            flip = !flip;
            window.filter.update(valuesFor(flip));
            window.show();
        }
        state.ResumeTiming();
        timed(state, [&] { window.filter.update(valuesFor(!flip)); });
        window.show();
    }
    finish(state);
}

void FirstChange(benchmark::State& state) { changeAfterOpen(state, 0); }
void LaterChange(benchmark::State& state) { changeAfterOpen(state, 2); }

// Two 24-MP JPEGs (6000 x 4000, quality 90), made once.
const QString& jpegFile(int which)
{
    static QTemporaryDir folder;
    static const QString paths[2] = { folder.filePath(QStringLiteral("a.jpg")), folder.filePath(QStringLiteral("b.jpg")) };
    static const bool written = [] {
        for (int i = 0; i < 2; ++i) {
            QImageWriter writer(paths[i], "JPEG");
            writer.setQuality(90);
            writer.write(syntheticPhoto(6000, 4000, unsigned(24 + i)));
        }
        return true;
    }();
    Q_UNUSED(written);
    return paths[which % 2];
}

// The worker as the window drives it: requests on this thread, the result
// shown kept, the one before let go.
struct workerOnScreen {
    moxelFilterWorker worker { valuesFor(false) };
    QImage shown;
    quint64 ticket = 0;
    workerOnScreen()
    {
        QObject::connect(&worker, &moxelFilterWorker::reported, [this](const workerReport& report) {
            if (!report.result.isNull())
                shown = report.result;
        });
    }
    void open(int which) { openFile(jpegFile(which)); }
    void openFile(const QString& path)
    {
        worker.supersede(++ticket);
        worker.take({workerRequest::open, ticket, valuesFor(false), QSize(), path, {}, 0, {}});
    }
    // New values for every stage after an Open's.
    void change()
    {
        worker.supersede(++ticket);
        worker.take({workerRequest::change, ticket, valuesFor(true), QSize(), {}, {}, 0, {}});
    }
};

// Opens and passes taken in turns, so that both see the machine as it is
// at the moment: its speed drifts by a fifth from one second to the next
// on these virtual machines. Time is the Open's; the counters give both
// and their ratio.
void OpenJpeg(benchmark::State& state)
{
    workerOnScreen window;
    window.open(0);
    int picture = 0;
    double openSeconds = 0.0, passSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.open(++picture);
        const auto opened = std::chrono::steady_clock::now();
        window.change();
        const std::chrono::duration<double> open = opened - start, pass = std::chrono::steady_clock::now() - opened;
        state.SetIterationTime(open.count());
        openSeconds += open.count();
        passSeconds += pass.count();
    }
    state.counters["open_ms"] = openSeconds * 1000.0 / double(state.iterations());
    state.counters["pass_ms"] = passSeconds * 1000.0 / double(state.iterations());
    state.counters["open_per_pass"] = openSeconds / passSeconds;
}

// One 12-MP photo (4032 x 3024, a phone's) as a JPEG of quality 90 and as a
// HEIC of heif-enc's quality 80, about as large; empty paths when heif-enc
// is missing or fails.
struct phonePhoto {
    QString jpeg, heic;
};

const phonePhoto& phonePhotoFiles()
{
    static QTemporaryDir folder;
    static const phonePhoto files = [] {
        const QImage photo = syntheticPhoto(4032, 3024, 7);
        phonePhoto made { folder.filePath(QStringLiteral("phone.jpg")), folder.filePath(QStringLiteral("phone.heic")) };
        QImageWriter jpeg(made.jpeg, "JPEG");
        jpeg.setQuality(90);
        const QString png = folder.filePath(QStringLiteral("phone.png"));
        const QString encoder = QStandardPaths::findExecutable(QStringLiteral("heif-enc"));
        if (!jpeg.write(photo) || !photo.save(png) || encoder.isEmpty()
            || QProcess::execute(encoder, { QStringLiteral("-q"), QStringLiteral("80"), QStringLiteral("-o"), made.heic, png })
                != 0)
            return phonePhoto {};
        return made;
    }();
    return files;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The HEIC and the JPEG opened in turns, each after the other; time is the
// HEIC's, the counters give the CPU time of both and their ratio.
void OpenHeic(benchmark::State& state)
{
    const phonePhoto& files = phonePhotoFiles();
    if (files.heic.isEmpty()) {
        state.SkipWithError("heif-enc (libheif-examples) is needed to make the HEIC");
        return;
    }
    workerOnScreen window;
    window.openFile(files.jpeg);
    double heicCpuMs = 0.0, jpegCpuMs = 0.0;
    for (auto _ : state) {
        double cpu = processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        window.openFile(files.heic);
        state.SetIterationTime(secondsSince(start));
        heicCpuMs += processCpuMs() - cpu;
        cpu = processCpuMs();
        window.openFile(files.jpeg);
        jpegCpuMs += processCpuMs() - cpu;
    }
    state.counters["heic_cpu_ms"] = heicCpuMs / double(state.iterations());
    state.counters["jpeg_cpu_ms"] = jpegCpuMs / double(state.iterations());
    state.counters["heic_per_jpeg"] = heicCpuMs / jpegCpuMs;
}

} // namespace

BENCHMARK(FirstPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(RepeatedPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(FirstChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(LaterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(OpenJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(OpenHeic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

BENCHMARK_MAIN();
