#include "progressReporter.h"

#include "terminal.h"

#include <QFileInfo>

#include <algorithm>

QString formatDuration(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
}

QString progressBarLine(int done, int total, const QString& currentFile, qint64 elapsedMs, int width)
{
    constexpr int barCells = 20;
    const int filledCells = total > 0 ? barCells * done / total : barCells;
    const QString bar = QString(filledCells, QLatin1Char('#')) + QString(barCells - filledCells, QLatin1Char('-'));
    const QString left = done > 0 ? formatDuration(elapsedMs * (total - done) / done) : QStringLiteral("?");
    QString line = QStringLiteral("[%1] %2/%3  %4 elapsed, %5 left")
                       .arg(bar)
                       .arg(done)
                       .arg(total)
                       .arg(formatDuration(elapsedMs), left);
    if (!currentFile.isEmpty())
        line += QStringLiteral("  ") + currentFile;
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
    clock_.start();
}

void progressReporter::started(const QString& input)
{
    const std::scoped_lock lock(mutex_);
    currentFile_ = QFileInfo(input).fileName();
    if (look_ == style::bar)
        drawBar();
}

void progressReporter::finished(const QString& input, const QString& output, const std::optional<QString>& failure)
{
    const std::scoped_lock lock(mutex_);
    (failure ? failed_ : filtered_) += 1;
    const QString line = failure
        ? QStringLiteral("%1: %2").arg(input, *failure)
        : QStringLiteral("[%1/%2] %3 -> %4").arg(filtered_ + failed_ + skipped_).arg(total_).arg(input, output);
    if (look_ == style::lines) {
        write(line + QLatin1Char('\n'));
        return;
    }
    if (failure) {
        clearBar();
        write(line + QLatin1Char('\n'));
    }
    drawBar();
}

void progressReporter::skipped(const QString& input, const QString& output)
{
    const std::scoped_lock lock(mutex_);
    ++skipped_;
    if (look_ == style::lines)
        write(QStringLiteral("[%1/%2] %3 -> %4 exists, skipped\n")
                  .arg(filtered_ + failed_ + skipped_)
                  .arg(total_)
                  .arg(input, output));
    else
        drawBar();
}

void progressReporter::tick()
{
    const std::scoped_lock lock(mutex_);
    if (look_ == style::bar)
        drawBar();
}

void progressReporter::summary()
{
    const std::scoped_lock lock(mutex_);
    if (look_ == style::bar)
        clearBar();
    if (countSkips_ || skipped_ > 0)
        write(QStringLiteral("%1 filtered, %2 skipped, %3 failed\n").arg(filtered_).arg(skipped_).arg(failed_));
    else
        write(QStringLiteral("%1 filtered, %2 failed\n").arg(filtered_).arg(failed_));
}

int progressReporter::failedCount() const
{
    const std::scoped_lock lock(mutex_);
    return failed_;
}

void progressReporter::write(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream_);
    std::fflush(stream_);
}

// One column short of the width: writing into the last column makes some
// terminals wrap, and the next "\r" would then redraw on a new line.
void progressReporter::drawBar()
{
    const int width = terminalColumns(stream_) - 1;
    write(QLatin1Char('\r')
        + progressBarLine(filtered_ + failed_, total_ - skipped_, currentFile_, clock_.elapsed(), width)
        + QStringLiteral("\x1b[K"));
}

void progressReporter::clearBar() { write(QStringLiteral("\r\x1b[K")); }
