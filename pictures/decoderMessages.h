// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// While it lives, notes what Qt's picture readers say on the calling thread
// about pixel data they could not read whole ("Corrupt JPEG data: premature
// end of data segment"): they still hand back the picture, the unread part
// filled in, and say so only in a warning. Every message still goes on to the
// handler installed before, once, named after `fileName` (if given) as
// "photo.jpg: Corrupt JPEG data: ...": a library's words alone do not tell
// which file they are about. One per thread at a time; several threads may
// each have one.
class decoderMessages {
public:
    explicit decoderMessages(const QString& fileName = {});
    ~decoderMessages();
    decoderMessages(const decoderMessages&) = delete;
    decoderMessages& operator=(const decoderMessages&) = delete;

    // What was said about damaged data, each reason once, in order; empty
    // when the picture was read whole.
    const QStringList& damage() const { return damage_; }

    // For decoders that tell damage otherwise than by Qt's log (libtiff,
    // tiffFormat.h): noted by the one listening on the calling thread, if
    // any; dropped otherwise.
    static void noteDamage(const QString& reason);

    // What Qt said of a colour profile it could not read ("Invalid ICC
    // illuminant"): the picture then comes without one.
    const QStringList& profileProblems() const { return profileProblems_; }

private:
    static void note(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QString prefix_; // "photo.png: ", or empty
    QStringList damage_;
    QStringList profileProblems_;
    QStringList said_; // every message passed on: each is said once
};
