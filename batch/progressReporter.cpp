// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "progressReporter.h"

#include "terminal.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

// Keeps account of a batch in pixels and prints it, either as one bar redrawn in place or as plain
// lines. A file's weight passes from waiting to running to done in work_, and drawBar turns these
// sums into a fraction and a time left, which steadyTimeLeft holds down between starts. The
// reporting calls take the mutex, so forget, write, drawBar and clearBar count on their caller
// holding it. Progress of a file counts only after its start was reported, while its end may be
// reported without one.
QString formatDuration(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // 3723000 ms are 3723 s: 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3 give "1:02:03".
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
}

double batchProgress::pixelsLeft() const
{
    // Before the first start there is no mean, so a waiting file counts as one pixel: the fraction
    // of an untouched batch is then 0, not 1.
    const double meanPixels = filesStarted > 0 ? pixelsStarted / filesStarted : 1.0;
    return pixelsRunning + filesWaiting * meanPixels;
}

double batchProgress::fractionDone() const
{
    const double all = pixelsDone + pixelsLeft();
    return all > 0 ? pixelsDone / all : 1.0;
}

qint64 timeLeftMs(const batchProgress& work, qint64 elapsedMs)
{
    if (work.pixelsDone <= 0)
        return work.pixelsLeft() > 0 ? -1 : 0;
    // 3 million pixels done in 6000 ms with 9 million left give 18000 ms. Multiplied as double, so
    // that the product cannot overflow qint64.
    return qint64(double(elapsedMs) * work.pixelsLeft() / work.pixelsDone);
}

qint64 steadyTimeLeft::shown(qint64 leftMs, bool aPictureStarted)
{
    // After 15000 was shown, 17000 or an unknown -1 still shows 15000, while 14000 replaces it. A
    // negative last_ means there is no estimate to hold yet.
    if (!aPictureStarted && last_ >= 0 && (leftMs < 0 || leftMs > last_))
        return last_;
    last_ = leftMs;
    return leftMs;
}

QString progressBarLine(
    int done, int total, double fractionDone, qint64 elapsedMs, qint64 leftMs, const QString& currentFile, int width)
{
    constexpr int barCells = 20;
    // The cast cuts off: 0.99 gives 19 cells, so the bar is full only at 1.0. The clamp keeps both
    // repeat counts from going negative.
    const int filledCells = std::clamp(int(barCells * fractionDone), 0, barCells);
    const QString bar = QString(filledCells, QLatin1Char('#')) + QString(barCells - filledCells, QLatin1Char('-'));
    const QString left = leftMs >= 0 ? formatDuration(leftMs) : QStringLiteral("?");
    QString line = QStringLiteral("[%1] %2/%3  %4 elapsed, %5 left")
                       .arg(bar)
                       .arg(done)
                       .arg(total)
                       .arg(formatDuration(elapsedMs), left);
    if (!currentFile.isEmpty())
        line += QStringLiteral("  ") + currentFile;
    // The file name stands last, so a narrow terminal cuts it first and the counts survive
    // longest.
    if (line.size() > width)
        line.truncate(std::max(0, width));
    return line;
}

progressReporter::progressReporter(std::FILE* stream, style look, int total, bool countSkips)
    : stream_(stream)
    , look_(look)
    , total_(total)
    , countSkips_(countSkips)
{
    // The whole batch starts as waiting; started and forget take files off this count.
    work_.filesWaiting = total;
    clock_.start();
}

void progressReporter::started(const QString& input, qint64 pixels)
{
    const std::scoped_lock lock(mutex_);
    // A file whose header tells nothing still takes some time.
    const double weight = double(std::max<qint64>(pixels, 1));
    // The path is the key: the later calls for this file must pass the same string to find it.
    running_.insert(input, { weight, 0.0 });
    work_.pixelsRunning += weight;
    pictureStarted_ = true;
    work_.pixelsStarted += weight;
    work_.filesStarted += 1;
    work_.filesWaiting -= 1;
    currentFile_ = QFileInfo(input).fileName();
    if (look_ == style::bar)
        drawBar();
}

void progressReporter::advanced(const QString& input, double fraction)
{
    const std::scoped_lock lock(mutex_);
    const auto running = running_.find(input);
    // Late or repeated reports end here, as do those for a file already taken off, so pixelsDone
    // does not fall back.
    if (running == running_.end() || fraction <= running->fraction)
        return;
    // Weight 1000 going from 0.25 to 0.75 moves 500 from running to done; their sum stays the
    // same. The next redraw shows it.
    const double step = running->weight * (std::min(fraction, 1.0) - running->fraction);
    running->fraction = std::min(fraction, 1.0);
    work_.pixelsDone += step;
    work_.pixelsRunning -= step;
}

// Takes a file off the running ones: its pixels are all done, or none are.
void progressReporter::forget(const QString& input, bool asDone)
{
    // With weight 1000 at 0.4, running holds 600 and done 400: finishing moves the 600 over,
    // otherwise both amounts are taken out.
    if (const auto running = running_.constFind(input); running != running_.cend()) {
        const double doneBefore = running->weight * running->fraction;
        const double leftBefore = running->weight - doneBefore;
        work_.pixelsRunning -= leftBefore;
        work_.pixelsDone += asDone ? leftBefore : -doneBefore;
        if (!asDone) { // as if it had never started
            work_.pixelsStarted -= running->weight;
            work_.filesStarted -= 1;
        }
        running_.erase(running);
    } else {
        work_.filesWaiting -= 1; // never started
    }
}

void progressReporter::finished(
    const QString& input, const QString& output, const std::optional<QString>& failure, const QString& damage,
    const QString& note)
{
    const std::scoped_lock lock(mutex_);
    (failure ? failed_ : filtered_) += 1;
    // A failure outweighs damage, so the damaged files are a subset of the filtered ones.
    const bool damaged = !failure && !damage.isEmpty();
    damaged_ += damaged ? 1 : 0;
    // A failed file also counts as done, since none of its work is left.
    forget(input, true);
    const QString shownInput = QDir::toNativeSeparators(input);
    // Both paths go into one arg() call, so that a "%2" within a file name is not taken for a
    // place to fill.
    QString line = failure ? QStringLiteral("%1: %2").arg(shownInput, *failure)
                           : QStringLiteral("[%1/%2] %3 -> %4")
                                 .arg(filtered_ + failed_ + skipped_)
                                 .arg(total_)
                                 .arg(shownInput, QDir::toNativeSeparators(output));
    const bool noted = !failure && !note.isEmpty();
    if (noted && look_ == style::lines)
        line += QStringLiteral(" (%1)").arg(note);
    const QString damageLine
        = QStringLiteral("%1: damaged: %2; the part that could be read was filtered").arg(shownInput, damage);
    if (look_ == style::lines) {
        write(line + QLatin1Char('\n'));
        if (damaged)
            write(damageLine + QLatin1Char('\n'));
        return;
    }
    // In bar style a plain success prints no line. The bar is wiped first, or the message would be
    // written over its remains.
    if (failure || damaged || noted) {
        clearBar();
        if (failure || damaged)
            write((failure ? line : damageLine) + QLatin1Char('\n'));
        if (noted)
            write(QStringLiteral("%1: %2\n").arg(shownInput, note));
    }
    drawBar();
}

void progressReporter::skipped(const QString& input, const QString& output)
{
    const std::scoped_lock lock(mutex_);
    ++skipped_;
    forget(input, false);
    if (look_ == style::lines)
        write(QStringLiteral("[%1/%2] %3 -> %4 exists, skipped\n")
                  .arg(filtered_ + failed_ + skipped_)
                  .arg(total_)
                  .arg(QDir::toNativeSeparators(input), QDir::toNativeSeparators(output)));
    else
        drawBar();
}

void progressReporter::abandoned(const QString& input)
{
    const std::scoped_lock lock(mutex_);
    forget(input, false);
    // forget does not put a begun file back among the waiting; for one never started this undoes
    // its decrement.
    work_.filesWaiting += 1; // still to do, by a later run
    if (look_ == style::bar)
        drawBar();
}

void progressReporter::note(const QString& line)
{
    const std::scoped_lock lock(mutex_);
    if (look_ == style::bar)
        clearBar();
    write(line + QLatin1Char('\n'));
    if (look_ == style::bar)
        drawBar();
}

void progressReporter::tick()
{
    const std::scoped_lock lock(mutex_);
    if (look_ == style::bar)
        drawBar();
}

void progressReporter::summary(bool interrupted)
{
    const std::scoped_lock lock(mutex_);
    if (look_ == style::bar)
        clearBar();
    const QString filtered = damaged_ > 0 ? QStringLiteral("%1 filtered (%2 damaged)").arg(filtered_).arg(damaged_)
                                          : QStringLiteral("%1 filtered").arg(filtered_);
    QString line = countSkips_ || skipped_ > 0
        ? QStringLiteral("%1, %2 skipped, %3 failed").arg(filtered).arg(skipped_).arg(failed_)
        : QStringLiteral("%1, %2 failed").arg(filtered).arg(failed_);
    // Of 20 files, 12 filtered and 1 failed with none skipped leave 7.
    if (interrupted)
        line += QStringLiteral(", %1 left undone (interrupted)").arg(total_ - filtered_ - skipped_ - failed_);
    write(line + QLatin1Char('\n'));
}

int progressReporter::failedCount() const
{
    const std::scoped_lock lock(mutex_);
    return failed_;
}

void progressReporter::write(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream_);
    // The bar ends without a newline, so a buffered stream could hold it back.
    std::fflush(stream_);
}

// One column short of the width: writing into the last column makes some
// terminals wrap, and the next "\r" would then redraw on a new line.
void progressReporter::drawBar()
{
    const int width = terminalColumns(stream_) - 1;
    const qint64 elapsed = clock_.elapsed();
    // Asked once per drawing, because shown() remembers what it returns; the start flag is then
    // used up.
    const qint64 left = timeLeft_.shown(timeLeftMs(work_, elapsed), pictureStarted_);
    pictureStarted_ = false;
    // Skipped files leave the total as well. The closing code clears what a longer earlier line
    // left behind.
    write(QLatin1Char('\r')
        + progressBarLine(
            filtered_ + failed_, total_ - skipped_, work_.fractionDone(), elapsed, left, currentFile_, width)
        + QStringLiteral("\x1b[K"));
}

void progressReporter::clearBar() { write(QStringLiteral("\r\x1b[K")); }
