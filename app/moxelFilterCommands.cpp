// The File and Help commands of the main window.
#include "moxelFilterWindow.h"

#include "moxelCanvas.h"
#include "pictureFile.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#ifndef MOXEL_VERSION
#define MOXEL_VERSION "dev"
#endif

QString moxelFilterWindow::imagesDirectory() const
{
    // Worked out afresh each time: the working directory may have changed.
    return QDir::currentPath() + tr("/images");
}

void moxelFilterWindow::open()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open Image"), imagesDirectory(),
                                                          tr("Image Files (*.jpg *.png *.bmp)"));
    if (fileName.isEmpty())
        return;

    QString reason;
    QImage image = readPicture(fileName, &reason);
    if (image.isNull()) {
        QMessageBox::information(this, tr("Moxel Filter"), tr("Cannot load %1.").arg(fileName) + QLatin1Char('\n') + reason);
        return;
    }
    // The canvas keeps its previous picture when the new one cannot be filtered.
    try {
        canvas->setImage(std::move(image));
    } catch (const std::exception& error) {
        QMessageBox::information(this, tr("Moxel Filter"),
                                 tr("Cannot load %1.").arg(fileName) + QLatin1Char('\n') + moxelCanvas::failureReason(error));
    }
}

void moxelFilterWindow::save()
{
    if (!canvas->hasImage()) {
        QMessageBox::information(this, tr("Moxel Filter"), tr("No image to save."));
        return;
    }
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Save Image"), imagesDirectory(),
                                                          tr("PNG or BMP images (*.png *.bmp)"));
    if (fileName.isEmpty())
        return;
    if (!canvas->saveImage(fileName))
        QMessageBox::information(this, tr("Moxel Filter"), tr("Cannot save %1.").arg(fileName));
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
           "(Ctrl+S) as a PNG or BMP file.</p>"));
}

void moxelFilterWindow::about()
{
    QMessageBox::about(this, tr("About the Moxel Filter"),
        tr("<p>The <b>Moxel Filter</b> turns photos into flat-shaded pictures with black outlines.</p>"
           "<p> Developed by Ondravik at the Example Institute of Visual Computing. "
           "Version %1. Contact: ondravik@example.org</p>").arg(QStringLiteral(MOXEL_VERSION)));
}
