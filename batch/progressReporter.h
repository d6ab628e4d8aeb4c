// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <cstdio>
#include <mutex>
#include <optional>

// How much of a batch is done, with each file weighed by its pixel count:
// the time a file takes grows with its pixels, not with its bytes.
struct batchProgress {
    double pixelsDone = 0; // of the files finished, and the part done of those running
    double pixelsRunning = 0; // the part still to do of the files being filtered now
    double pixelsStarted = 0; // of every file started so far
    int filesStarted = 0;
    int filesWaiting = 0; // neither started nor finished

    // The files still waiting are guessed at the mean of those started.
    double pixelsLeft() const;
    // 0..1; by the files' share of the pixels.
    double fractionDone() const;
};

// Milliseconds still to go at the pace so far, or -1 while nothing is done
// to tell the pace from.
qint64 timeLeftMs(const batchProgress& work, qint64 elapsedMs);

// The time left as the bar shows it: it never rises between two starts of a
// picture. While one large picture is filtered the pace can drop below the
// run's mean (the pictures before it ran side by side, or go faster per
// pixel), which would make the plain estimate climb; it is held instead. A
// picture that starts replaces the guess of its size by its real one, so the
// estimate may rise then.
class steadyTimeLeft {
public:
    // `leftMs` as timeLeftMs gives it; returns what to show.
    qint64 shown(qint64 leftMs, bool aPictureStarted);

private:
    qint64 last_ = -1;
};

// One line of the terminal progress bar, at most `width` characters:
// "[#####-----] 3/12  0:05 elapsed, 0:15 left  photo.jpg". The bar fills by
// `fractionDone`; a negative `leftMs` shows as "?".
QString progressBarLine(
    int done, int total, double fractionDone, qint64 elapsedMs, qint64 leftMs, const QString& currentFile, int width);

// "0:07", "12:34", "1:02:03".
QString formatDuration(qint64 milliseconds);

// Tells the user how the batch goes, on `stream` (stderr). On a terminal a bar
// is redrawn in place; elsewhere each file gets one plain line. Failures and
// notes are always their own line. Safe to call from any thread.
// Paths are printed with the system's own separators: Qt's paths, and the
// outputs made with QDir::filePath, use '/', which on Windows would give
// lines such as "C:\photos\a.jpg -> C:\photos\out/a.png".
// With `countSkips` (--skip-existing) the summary also counts skipped files.
class progressReporter {
public:
    enum class style { bar, lines };
    progressReporter(std::FILE* stream, style look, int total, bool countSkips = false);

    // `pixels`: the picture's size from its header, 0 when unknown.
    void started(const QString& input, qint64 pixels);
    // The share (0..1) of the running picture's filtering done so far, so that
    // the bar and the time left move while one large picture is filtered.
    // Calls may come out of order from several threads; the largest counts.
    void advanced(const QString& input, double fraction);
    // `damage`: why the picture could be read only in part (it was filtered);
    // `note`: which of its file's pictures was filtered ("first of 3 pictures").
    void finished(const QString& input, const QString& output, const std::optional<QString>& failure,
        const QString& damage = {}, const QString& note = {});
    // Its output exists and is kept (also when it appeared while this run
    // filtered the picture). Not work done: the bar and its time left count
    // only the files that are filtered.
    void skipped(const QString& input, const QString& output);
    // A picture begun, then left undone because the run was interrupted.
    void abandoned(const QString& input);
    void note(const QString& line); // a line of its own, above the bar
    void tick(); // redraws the bar so the clock moves during a long file
    // "12 filtered, 1 failed", or "12 filtered, 30 skipped, 1 failed"; the
    // damaged ones among the filtered in brackets ("12 filtered (1 damaged), ...");
    // after an interruption followed by ", 7 left undone (interrupted)".
    void summary(bool interrupted = false);

    int failedCount() const;

private:
    void write(const QString& text);
    void drawBar();
    void clearBar();

    std::FILE* stream_;
    style look_;
    int total_;
    int filtered_ = 0;
    int failed_ = 0;
    int damaged_ = 0;
    int skipped_ = 0;
    bool countSkips_;
    batchProgress work_;
    struct runningFile {
        double weight;
        double fraction; // of it done
    };
    QHash<QString, runningFile> running_;
    void forget(const QString& input, bool asDone);
    bool pictureStarted_ = false; // since the bar was last drawn
    steadyTimeLeft timeLeft_;
    QString currentFile_;
    QElapsedTimer clock_;
    // Recursive: a Qt message raised while the report is written comes back
    // here through the message route on the same thread.
    mutable std::recursive_mutex mutex_;
};
