#include "outputWriter.h"

#include "fileSystemPath.h"
#include "outputPlan.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <system_error>

namespace {

// Short, so that it fits wherever the output's name fits; named after the
// program, so that what a killed run leaves behind is recognised.
QString temporaryNameBeside(const QFileInfo& output)
{
    const QString tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return output.dir().filePath(QStringLiteral(".moxelfilter-%1.%2").arg(tag, output.suffix()));
}

} // namespace

std::optional<QString> writeOutput(
    const QString& output, bool replace, const std::function<bool(const QString& temporaryName, QString* reason)>& write)
{
    const QString temporary = temporaryNameBeside(QFileInfo(output));
    QString reason;
    if (!write(temporary, &reason)) {
        QFile::remove(temporary);
        return reason.isEmpty() ? QStringLiteral("cannot write %1").arg(output)
                                : QStringLiteral("cannot write %1: %2").arg(output, reason);
    }
    // The plan checked this before any work started; another program may
    // have made the file since.
    if (!replace && outputTaken(output)) {
        QFile::remove(temporary);
        return QStringLiteral("%1 exists (--overwrite replaces it)").arg(output);
    }
    // Unlike QSaveFile, which writes to the target of a link at its name,
    // rename() replaces whatever entry has the name, links included.
    std::error_code error;
    std::filesystem::rename(fileSystemPath(temporary), fileSystemPath(output), error);
    if (error) {
        QFile::remove(temporary);
        return QStringLiteral("cannot write %1: %2").arg(output, QString::fromLocal8Bit(error.message()));
    }
    return std::nullopt;
}
