// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "outputPlan.h"

#include "fileSystemPath.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Two names that differ only in case are one file on these systems.
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
QString nameKey(const QString& fileName) { return fileName.toCaseFolded(); }
#else
QString nameKey(const QString& fileName) { return fileName; }
#endif

} // namespace

bool outputTaken(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

std::vector<plannedFile> planOutputs(const QStringList& inputs, const QDir& outputDirectory, const QString& suffix)
{
    QHash<QString, QString> claimedBy; // output name -> the input that owns it
    std::vector<plannedFile> plan;
    plan.reserve(inputs.size());
    for (const QString& input : inputs) {
        // QFileInfo's name parts are text operations: nothing is read here.
        const QString name = QFileInfo(input).completeBaseName() + QLatin1Char('.') + suffix;
        plannedFile file { input, outputDirectory.filePath(name), {} };
        const QString key = nameKey(name);
        if (const auto owner = claimedBy.constFind(key); owner != claimedBy.cend())
            file.refusal = QStringLiteral("%1 is already the output of %2").arg(QDir::toNativeSeparators(file.output), QDir::toNativeSeparators(owner.value()));
        else
            claimedBy.insert(key, input);
        plan.push_back(std::move(file));
    }
    return plan;
}

void checkOutputsOnDisk(std::vector<plannedFile>& share, const QStringList& allInputs, existingOutput existing)
{
    // An input can be the very file an output names only if it has the
    // output's file name, reached through another spelling of the folder.
    QSet<QString> wanted;
    for (const plannedFile& file : share)
        if (file.refusal.isEmpty())
            wanted.insert(nameKey(QFileInfo(file.output).fileName()));
    QHash<QString, QStringList> inputsNamed;
    for (const QString& input : allInputs)
        if (const QString key = nameKey(QFileInfo(input).fileName()); wanted.contains(key))
            inputsNamed[key] << input;

    for (plannedFile& file : share) {
        if (!file.refusal.isEmpty())
            continue;
        const QFileInfo output(file.output);
        const QStringList sameName = inputsNamed.value(nameKey(output.fileName()));
        const QString canonical = sameName.isEmpty() ? QString() : output.canonicalFilePath();
        // The same path once links are followed, or else the same file by
        // the file system's own identity: Qt's canonical path does not see
        // every link (under Wine a link to a folder looks like a plain folder).
        const bool isAnInput = !canonical.isEmpty()
            && std::any_of(sameName.begin(), sameName.end(), [&](const QString& input) {
                   std::error_code error;
                   return QFileInfo(input).canonicalFilePath() == canonical
                       || std::filesystem::equivalent(fileSystemPath(input), fileSystemPath(file.output), error);
               });
        if (isAnInput)
            file.refusal = QStringLiteral("%1 is an input file and is never written over").arg(QDir::toNativeSeparators(file.output));
        else if (existing == existingOutput::skip && outputTaken(file.output))
            file.skipped = true;
        else if (existing == existingOutput::refuse && outputTaken(file.output))
            file.refusal = QStringLiteral("%1 exists (--overwrite replaces it)").arg(QDir::toNativeSeparators(file.output));
    }
}
