// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "progressReporter.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// While it lives, Qt's messages (among them the warnings of the image
// libraries, such as libpng's "iCCP: known incorrect sRGB profile") go to
// `reporter` as lines of their own above the progress bar, each naming the
// file the thread that raised it was reading: "photo.png: libpng warning: ...".
// One at a time.
class qtMessageRoute {
public:
    explicit qtMessageRoute(progressReporter& reporter);
    ~qtMessageRoute();
    qtMessageRoute(const qtMessageRoute&) = delete;
    qtMessageRoute& operator=(const qtMessageRoute&) = delete;

private:
    QtMessageHandler previousHandler_;
};

// Names, for the calling thread and while it lives, the file whose reading
// raises the messages that follow. Jobs run on threads of their own, so each
// thread has its own name.
class readingFile {
public:
    explicit readingFile(const QString& input);
    ~readingFile();
    readingFile(const readingFile&) = delete;
    readingFile& operator=(const readingFile&) = delete;

private:
    friend void routeToReadingFile(const QString& message);
    QString input_;
    QStringList said_; // a file is read twice: its size first
    readingFile* previous_;
};
