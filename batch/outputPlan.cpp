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
    // QFileInfo's name parts are text operations: nothing is read here.
    const auto plainName = [&suffix](const QFileInfo& input) {
        return input.completeBaseName() + QLatin1Char('.') + suffix;
    };
    std::vector<plannedFile> plan;
    plan.reserve(inputs.size());
    // Every plain name goes to the first input that gives it, so that an
    // input keeps its plain name whatever other names the run has to make.
    QHash<QString, QString> taken; // name key -> the input it is the output of
    std::vector<qsizetype> sharing; // inputs whose plain name is another's
    for (const QString& input : inputs) {
        const QString name = plainName(QFileInfo(input));
        if (taken.contains(nameKey(name)))
            sharing.push_back(qsizetype(plan.size()));
        else
            taken.insert(nameKey(name), input);
        plan.push_back({ input, outputDirectory.filePath(name), {} });
    }
    // The others, in the same order, get the first free one of
    // "<name>-<SUFFIX>" (their own suffix, where it tells them from the
    // input that has the plain name) and "<name>-2", "<name>-3"...
    for (const qsizetype index : sharing) {
        plannedFile& file = plan[size_t(index)];
        const QFileInfo input(file.input);
        const QString ownSuffix = input.suffix();
        const QString ownerSuffix = QFileInfo(taken.value(nameKey(plainName(input)))).suffix();
        QString name;
        if (!ownSuffix.isEmpty() && nameKey(ownSuffix) != nameKey(ownerSuffix))
            name = QStringLiteral("%1-%2.%3").arg(input.completeBaseName(), ownSuffix, suffix);
        for (int number = 2; name.isEmpty() || taken.contains(nameKey(name)); ++number)
            name = QStringLiteral("%1-%2.%3").arg(input.completeBaseName(), QString::number(number), suffix);
        taken.insert(nameKey(name), file.input);
        file.output = outputDirectory.filePath(name);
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
