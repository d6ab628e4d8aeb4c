#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <vector>

// Where one input's result goes, or why it gets none.
struct plannedFile {
    QString input;
    QString output; // OUTDIR/<name>.png or .bmp
    QString refusal; // empty when the file may be filtered
};

// Names each input's output in `outputDirectory` (which must exist) and
// refuses, in command-line order, every output that would write over an input
// file (compared by canonical path, so links and "dir/../dir" are seen
// through), over an existing file unless `overwrite`, or over the output of an
// input named earlier.
std::vector<plannedFile> planOutputs(
    const QStringList& inputs, const QDir& outputDirectory, bool writeBmp, bool overwrite);
