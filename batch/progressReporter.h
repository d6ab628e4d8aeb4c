#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <mutex>
#include <optional>

// One line of the terminal progress bar, at most `width` characters:
// "[#####-----] 3/12  0:05 elapsed, 0:15 left  photo.jpg". The time left is
// the time so far per finished file times the files still to do.
QString progressBarLine(int done, int total, const QString& currentFile, qint64 elapsedMs, int width);

// "0:07", "12:34", "1:02:03".
QString formatDuration(qint64 milliseconds);

// Tells the user how the batch goes, on `stream` (stderr). On a terminal a bar
// is redrawn in place; elsewhere each file gets one plain line. Failures are
// always their own line, "<file>: <reason>". Safe to call from any thread.
// With `countSkips` (--skip-existing) the summary also counts skipped files.
class progressReporter {
public:
    enum class style { bar, lines };
    progressReporter(std::FILE* stream, style look, int total, bool countSkips = false);

    void started(const QString& input);
    void finished(const QString& input, const QString& output, const std::optional<QString>& failure);
    // Its output exists and is kept. Not work done: the bar and its time
    // left count only the files that are filtered.
    void skipped(const QString& input, const QString& output);
    void tick(); // redraws the bar so the clock moves during a long file
    void summary(); // "12 filtered, 1 failed", or "12 filtered, 30 skipped, 1 failed"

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
    int skipped_ = 0;
    bool countSkips_;
    QString currentFile_;
    QElapsedTimer clock_;
    mutable std::mutex mutex_;
};
