// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the window fares while the filter works beside it, on a synthetic
// 12-MP photo; one run, figures as ratios to a pass measured in the same run.
//   QT_QPA_PLATFORM=offscreen bench_responsive [WIDTH HEIGHT [KERNEL]]
// KERNEL names the bilateral kernel to use ("avx2", "portable", ...; by
// default the fastest this CPU runs). Prints:
//   - a full pass at distance sigma 9 and at 25 (the filter alone), and
//     cv::bilateralFilter alone with the smoothing's values at 25;
//   - how long a superseded pass takes to stop, against a pass at 25;
//   - a pass at 25 through the window, against cv::bilateralFilter alone,
//     and the longest stall of the window's event loop (a 1 ms timer)
//     meanwhile, against the 50 ms a user stops noticing;
//   - a burst of 10 accepted changes, 40 ms apart, from the first change to
//     the final result on screen, against one change alone;
//   - at actual pixels and in the fitted view, a change of the smoothing:
//     how soon the canvas shows the view's exact pixels, against the whole
//     pass through the window, and the memory the canvas then holds.
#include "bilateralKernels.h"
#include "moxelCanvas.h"
#include "moxelFilter.h"
#include "moxelFilterWindow.h"
#include "syntheticPhoto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

double millisecondsSince(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

template <typename Work>
double timed(Work work)
{
    const auto start = clock_type::now();
    work();
    return millisecondsSince(start);
}

// Runs the event loop until the canvas has nothing pending. Every wait
// here sleeps until the next event: given a time limit, processEvents()
// returns at once when nothing is pending, and the loop would spin on a core
// the filter's threads need (a pass through the window measured 1.5 times
// the filter's own on two cores).
void waitIdle(moxelCanvas& canvas)
{
    while (canvas.isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The largest gap between two ticks of a 1 ms timer while `work` runs on
// the event loop, minus the millisecond the timer waits by itself.
template <typename Start, typename Done>
double longestStall(Start start, Done done)
{
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    auto last = clock_type::now();
    double longest = 0.0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, millisecondsSince(last) - 1.0);
        last = clock_type::now();
    });
    probe.start();
    last = clock_type::now();
    start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    probe.stop();
    return longest;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int width = argc >= 3 ? std::atoi(argv[1]) : 4000, height = argc >= 3 ? std::atoi(argv[2]) : 3000;
    if (argc >= 4 && !useBilateralKernel(argv[3])) {
        std::fprintf(stderr, "this CPU cannot run the kernel %s\n", argv[3]);
        return 1;
    }
    const QImage picture = syntheticPhoto(width, height, 42);
    std::printf("picture %d x %d, kernel %s\n", width, height, argc >= 4 ? argv[3] : "fastest");

    // The filter alone.
    moxelFilter filter;
    filter.setImage(picture);
    filterParameters p = filter.parameters();
    p.colSigma = 31;
    const double pass9 = timed([&] { filter.update(p); });
    p.distSigma = 25;
    const double pass25 = timed([&] { filter.update(p); });
    std::printf("full pass, distance sigma 9:  %7.0f ms\n", pass9);
    std::printf("full pass, distance sigma 25: %7.0f ms\n", pass25);
    // The smoothing's own call at 25 with the window's colour sigma, as
    // OpenCV makes it, on all threads.
    cv::Mat bgr;
    cv::cvtColor(cv::Mat(picture.height(), picture.width(), CV_8UC4, const_cast<uchar*>(picture.constBits()),
                         size_t(picture.bytesPerLine())),
                 bgr, cv::COLOR_BGRA2BGR);
    cv::Mat smoothed(bgr.size(), bgr.type());
    const double windowSigma = filterParameters().colSigma;
    const double openCv25 = timed([&] { cv::bilateralFilter(bgr, smoothed, 25, windowSigma, windowSigma); });
    std::printf("cv::bilateralFilter at 25:    %7.0f ms\n", openCv25);

    // Stopping a pass at 25 a third of the way in.
    std::atomic<bool> stop { false };
    p.distSigma = 23;
    std::thread pass([&] { filter.update(p, passControl{[&] { return stop.load(); }, {}}); });
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(pass25 / 3));
    const auto stopAsked = clock_type::now();
    stop = true;
    pass.join();
    const double stopping = millisecondsSince(stopAsked);
    std::printf("superseded pass stops in:     %7.1f ms = 1/%.0f of a pass at 25 (target at most 1/8)\n", stopping,
                pass25 / std::max(stopping, 0.001));

    // The window.
    moxelFilterWindow window;
    window.show();
    auto* canvas = window.findChild<moxelCanvas*>();
    auto* distSigma = window.findChild<QSlider*>(QStringLiteral("distSigmaSlider"));
    auto* colSigma = window.findChild<QSlider*>(QStringLiteral("colorSigmaSlider"));
    canvas->setImage(picture);
    waitIdle(*canvas);

    QElapsedTimer passTime;
    const double stall = longestStall([&] {
        passTime.start();
        distSigma->setValue(25);
    }, [&] { return !canvas->isBusy(); });
    const double windowPass25 = double(passTime.elapsed());
    std::printf("window pass at 25:            %7.0f ms = %.2f x cv::bilateralFilter alone, longest event-loop stall"
                " %.1f ms (target at most 50)\n",
                windowPass25, windowPass25 / openCv25, stall);

    const double single = timed([&] {
        colSigma->setValue(33);
        waitIdle(*canvas);
    });
    const int passesBefore = canvas->passesStarted();
    int sent = 0;
    QTimer burst;
    burst.setInterval(40);
    QObject::connect(&burst, &QTimer::timeout, [&] {
        colSigma->setValue(35 + 2 * sent);  // odd: every one is accepted
        if (++sent == 10)
            burst.stop();
    });
    const double burstTime = timed([&] {
        burst.start();
        while (sent < 10 || canvas->isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    std::printf("burst of 10 changes at 25:    %7.0f ms = %.2f x one change alone (%.0f ms; target at most 1.5),"
                " %d passes started\n",
                burstTime, burstTime / single, single, canvas->passesStarted() - passesBefore);

    int distance = 25;
    const auto viewFirst = [&](const char* view) {
        QCoreApplication::processEvents();
        const qint64 before = canvas->displayImage().cacheKey();
        distance = distance == 25 ? 23 : 25;
        double first = -1.0;
        const auto start = clock_type::now();
        distSigma->setValue(distance);
        while (canvas->isBusy()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (first < 0 && canvas->displayImage().cacheKey() != before)
                first = millisecondsSince(start);
        }
        const double whole = millisecondsSince(start);
        if (first < 0)
            first = whole;
        const QImage& shown = canvas->displayImage();
        std::printf("%-14s exact view in %6.0f ms = %.2f x the whole pass through the window (%.0f ms);"
                    " display image %d x %d (%.1f MB)\n",
                    view, first, first / whole, whole, shown.width(), shown.height(), shown.sizeInBytes() / 1e6);
    };
    canvas->showActualPixels();
    viewFirst("actual pixels:");
    canvas->toggleFit();
    viewFirst("fitted view:");
    return 0;
}
