// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The File and Help commands of the main window.
#include "moxelFilterWindow.h"

#include "dialogFolder.h"
#include "moxelCanvas.h"
#include "pictureFormats.h"
#include "saveName.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

#ifndef MOXEL_VERSION
#define MOXEL_VERSION "dev"
#endif

void moxelFilterWindow::open()
{
    const QString filter = tr("Image Files (%1)").arg(suffixPatterns(readablePictureSuffixes()))
        + QStringLiteral(";;") + tr("All files (*)");
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open Image"), dialogStartFolder(pictureFolder_), filter);
    if (!fileName.isEmpty())
        openFile(fileName);
}

// Reading and the first pass run beside the window; the dialog is gone at
// once and the window answers meanwhile. A later Open supersedes this one.
void moxelFilterWindow::openFile(const QString& fileName)
{
    canvas->openFile(fileName);
}

void moxelFilterWindow::reportOpenFailure(const QString& fileName, const QString& reason)
{
    // The canvas keeps its previous picture when the new one cannot be read or filtered.
    // Said as the system writes paths (backslashes on Windows).
    QString text = tr("Cannot load %1.").arg(QDir::toNativeSeparators(fileName));
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    QMessageBox::information(this, tr("Moxel Filter"), text);
}

// Kept in the status bar until the next work replaces it: the picture is
// usable, but the user must know it is not the whole photo, or not the
// file's only picture.
void moxelFilterWindow::reportPartRead(const QString& fileName, const QString& damage, const QString& note)
{
    const QString name = QFileInfo(fileName).fileName();
    QString text = damage.isEmpty()
        ? tr("%1: %2").arg(name, note)
        : tr("%1 is damaged: %2; the part that could be read is shown.").arg(name, damage);
    if (!damage.isEmpty() && !note.isEmpty())
        text += QLatin1Char(' ') + tr("It is the %1.").arg(note);
    pictureNotice_ = text;
    statusBar()->showMessage(text);
}

// A new picture on screen: what the bar said of the one before is no longer true.
void moxelFilterWindow::takeOpenedPicture(const QString& fileName)
{
    rememberPictureFolder(fileName);
    if (!pictureNotice_.isEmpty() && statusBar()->currentMessage() == pictureNotice_)
        statusBar()->clearMessage();
    pictureNotice_.clear();
}

// The name to save under, or nothing when the user cancelled. The dialog
// proposes "<picture>-cartoon.png" in the folder the dialogs start in. The
// name handed back may still change (nameToWrite: a bare name gets the
// chosen type's suffix); the dialog asked only about replacing the name it
// handed back, so a changed name that exists is asked about here, and "No"
// goes back to the dialog.
QString moxelFilterWindow::chooseSaveName()
{
    const QList<writableFormat> formats = writablePictureFormats();
    QStringList filters;
    for (const writableFormat& format : formats)
        filters << tr("%1 images (%2)").arg(format.name, suffixPatterns(format.suffixes));
    const QDir folder(dialogStartFolder(pictureFolder_));
    QString startAt = folder.filePath(freeSaveName(folder, proposedSaveName(canvas->pictureFile())));
    for (;;) {
        QString selected = filters.first();
        const QString returned = QFileDialog::getSaveFileName(this, tr("Save Image"), startAt,
                                                              filters.join(QStringLiteral(";;")), &selected);
        const qsizetype chosen = filters.indexOf(selected);
        const QString fileName
            = nameToWrite(returned, formats.at(chosen < 0 ? 0 : chosen), saveDialogAppendsChosenSuffix());
        if (fileName == returned || !QFileInfo::exists(fileName)
            || QMessageBox::warning(this, tr("Save Image"),
                                    tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(fileName).fileName()),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes)
            return fileName;
        startAt = fileName;
    }
}

void moxelFilterWindow::save()
{
    if (!canvas->hasPicture()) {
        QMessageBox::information(this, tr("Moxel Filter"), tr("No image to save."));
        return;
    }
    const QString fileName = chooseSaveName();
    if (fileName.isEmpty())
        return;
    // Written once an Open or a pass still pending has run, beside the window.
    canvas->saveImage(fileName);
}

// The dialogs start where the user's pictures were last opened or saved.
void moxelFilterWindow::rememberPictureFolder(const QString& fileName)
{
    if (!fileName.isEmpty())
        pictureFolder_ = QFileInfo(fileName).absolutePath();
}

void moxelFilterWindow::reportSave(const QString& fileName, bool written, const QString& reason)
{
    if (!written) {
        closing_ = closing::no;
        QMessageBox::information(this, tr("Moxel Filter"), tr("Cannot save %1.").arg(QDir::toNativeSeparators(fileName)) + QLatin1Char('\n') + reason);
        return;
    }
    rememberPictureFolder(fileName);
    // The file is there; what it lacks stays in sight until the next work.
    const QString name = QFileInfo(fileName).fileName();
    statusBar()->showMessage(reason.isEmpty() ? tr("Saved %1").arg(name) : tr("%1 %2.").arg(name, reason));
    if (closing_ == closing::whenSaved && !canvas->isSaving())
        close();
}

// A user who saw the Save dialog accept must get the file, even when the
// window is closed before it is written: the window stays, saying what it
// saves, and closes once the last pending save is written.
void moxelFilterWindow::closeEvent(QCloseEvent* event)
{
    if (canvas->isSaving()) {
        closing_ = closing::whenSaved;
        event->ignore();
        return;
    }
    // Before the window goes. Under Wine, closing the window returned only
    // once the worker's running pass had run to its end (presumably a message
    // the worker's thread answers only between requests); told now, the pass
    // stops at its next band and the window closes at once.
    canvas->stopWorking();
    event->accept();
}

void moxelFilterWindow::showStatus(const QString& text)
{
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
}

void moxelFilterWindow::reportFilterFailure(const QString& reason)
{
    QMessageBox::information(this, tr("Moxel Filter"), reason);
}

void moxelFilterWindow::help()
{
    QMessageBox::about(this, tr("How to use the Moxel Filter"),
        tr("<p>The <b>Moxel Filter</b> turns a photo into a flat-shaded picture with black outlines: "
           "it smooths the colours while keeping edges sharp, draws the strong edges in black and "
           "can band the brightness into a few levels.</p>"
           "<p><b>Distance Sigma</b> sets the size of the smoothing window in pixels; only odd values "
           "take effect. Larger windows smooth more and take longer.</p>"
           "<p><b>Color Sigma</b> sets how strongly colours are smoothed together; only odd values take "
           "effect. Higher values flatten more of the picture.</p>"
           "<p><b>Edge Threshold</b> decides which edges become outlines: the higher it is, the fewer "
           "outlines are drawn.</p>"
           "<p><b>Quantization</b> bands the brightness into flat levels; <b># of Levels</b> sets how "
           "many bands there are.</p>"
           "<p>Open a picture with File, Open (Ctrl+O) and save the result with File, Save Image "
           "(Ctrl+S) as a PNG, JPEG or BMP file; a name without a suffix is saved as PNG.</p>"
           "<p>To look closely: <b>Ctrl+1</b> shows the result's actual pixels, <b>Ctrl+0</b> the whole "
           "picture in its own shape (Ctrl+0 again stretches it over the canvas), <b>Ctrl++</b> and "
           "<b>Ctrl+-</b> or the mouse wheel zoom around the pointer, and dragging moves a picture "
           "larger than the canvas. The status bar says the zoom. <b>\\</b> shows the original photo in place "
           "of the result, at the same place, until it is pressed again.</p>"));
}

void moxelFilterWindow::about()
{
    QMessageBox::about(this, tr("About the Moxel Filter"),
        tr("<p>The <b>Moxel Filter</b> turns photos into flat-shaded pictures with black outlines.</p>"
           "<p> Developed by Ondravik at the Example Institute of Visual Computing. "
           "Version %1. Contact: ondravik@example.org</p>").arg(QStringLiteral(MOXEL_VERSION)));
}
