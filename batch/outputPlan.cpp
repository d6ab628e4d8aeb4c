#include "outputPlan.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// Two names that differ only in case are one file on these systems.
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
QString nameKey(const QString& fileName) { return fileName.toCaseFolded(); }
#else
QString nameKey(const QString& fileName) { return fileName; }
#endif

QSet<QString> canonicalPaths(const QStringList& files)
{
    QSet<QString> paths;
    for (const QString& file : files) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!canonical.isEmpty())
            paths.insert(canonical);
    }
    return paths;
}

} // namespace

bool outputTaken(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

std::vector<plannedFile> planOutputs(
    const QStringList& inputs, const QDir& outputDirectory, bool writeBmp, existingOutput existing)
{
    const QSet<QString> inputPaths = canonicalPaths(inputs);
    const QString extension = writeBmp ? QStringLiteral(".bmp") : QStringLiteral(".png");
    QHash<QString, QString> claimedBy; // output name -> the input that owns it

    std::vector<plannedFile> plan;
    plan.reserve(inputs.size());
    for (const QString& input : inputs) {
        plannedFile file { input, outputDirectory.filePath(QFileInfo(input).completeBaseName() + extension), {} };
        const QFileInfo output(file.output);
        const QString key = nameKey(output.fileName());
        if (const auto owner = claimedBy.constFind(key); owner != claimedBy.cend()) {
            file.refusal = QStringLiteral("%1 is already the output of %2").arg(file.output, owner.value());
        } else {
            claimedBy.insert(key, input);
            if (output.exists() && inputPaths.contains(output.canonicalFilePath()))
                file.refusal = QStringLiteral("%1 is an input file and is never written over").arg(file.output);
            else if (existing == existingOutput::skip && outputTaken(file.output))
                file.skipped = true;
            else if (existing == existingOutput::refuse && outputTaken(file.output))
                file.refusal = QStringLiteral("%1 exists (--overwrite replaces it)").arg(file.output);
        }
        plan.push_back(std::move(file));
    }
    return plan;
}
