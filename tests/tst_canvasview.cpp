// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Looking closely at the result: actual pixels are the result's own pixels,
// the fitted view keeps the picture's shape and averages what it reduces,
// zooming keeps the pixel under the pointer, dragging stops at the
// picture's edges, and the original shows in the result's place.
#include "canvasSettle.h"
#include "canvasView.h"
#include "fullPass.h"
#include "moxelCanvas.h"
#include "syntheticPhoto.h"
#include "viewSampling.h"

#include <QColorSpace>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>

namespace {

// The picture point under a device pixel of the canvas.
QPointF pictureAt(const canvasView& view, QPointF device, QSize picture, QSize canvas)
{
    const viewPlacement at = view.placement(picture, canvas);
    return (device - QPointF(at.origin)) / at.scale;
}

} // namespace

class tst_canvasview : public QObject {
    Q_OBJECT

private slots:
    // Ctrl+1 on a picture larger than the canvas: the middle of the result,
    // one result pixel per device pixel, whatever the display scaling.
    void actualPixelsAreTheResultsPixels()
    {
        moxelCanvas canvas;
        canvas.resize(40, 30);
        QVERIFY(showPicture(canvas, syntheticPhoto(91, 65, 4)));
        canvas.showActualPixels();
        QCOMPARE(canvas.view().current(), canvasView::mode::zoomed);
        const QSize pixels = canvas.pixelSize();
        const QImage shown = canvas.displayImage();
        QCOMPARE(shown.size(), pixels);
        const QPoint origin = canvas.view().placement(canvas.resultImage().size(), pixels).origin;
        QCOMPARE(canvas.displayOrigin(), QPoint(0, 0));
        QVERIFY(shown.convertToFormat(QImage::Format_RGB888)
                == canvas.resultImage().copy(QRect(-origin, pixels)));
        QVERIFY(std::abs(origin.x() + (91 - pixels.width()) / 2) <= 1);
    }

    // At actual pixels, a change of the smoothing shows the exact pixels
    // of the view before the whole pass has run: the part of the new
    // result the view shows, where the view shows it.
    void actualPixelsOfAChangeComeFirst()
    {
        moxelCanvas canvas;
        canvas.resize(40, 30);
        const QImage large = syntheticPhoto(600, 400, 5);
        QVERIFY(showPicture(canvas, large));
        canvas.showActualPixels();
        const QImage before = canvas.displayImage().copy();
        const QPoint origin = canvas.view().placement(large.size(), canvas.pixelSize()).origin;
        const QRect shown(-origin, canvas.pixelSize());

        // The full pass waits at its first band until the view is checked.
        QSemaphore go;
        canvas.setBandProbe([&] {
            go.acquire();
            go.release();
        });
        filterParameters fifteen;
        fifteen.distSigma = 15;
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 15)));
        QTRY_VERIFY(canvas.displayImage() != before);
        const QImage expected = fullPass(large, fifteen).copy(shown);
        QCOMPARE(canvas.displayOrigin(), QPoint(0, 0));
        QVERIFY(canvas.displayImage().convertToFormat(QImage::Format_RGB888) == expected);
        QCOMPARE(canvas.resultParameters(), filterParameters());
        go.release();
        QVERIFY(settled(canvas));
        QCOMPARE(canvas.resultParameters(), fifteen);
        QVERIFY(canvas.displayImage().convertToFormat(QImage::Format_RGB888) == expected);
    }

    // The keys and the wheel act on the view at once while an Open, a pass
    // or a Save runs, in the order they came: once the work is done, the
    // canvas shows what it would have shown had they come after it.
    void viewCommandsDuringWorkAreTakenInOrder_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("open") << "open";
        QTest::newRow("pass") << "pass";
        QTest::newRow("save") << "save";
    }
    void viewCommandsDuringWorkAreTakenInOrder()
    {
        QFETCH(QString, work);
        const QImage first = syntheticPhoto(600, 400, 5), second = syntheticPhoto(500, 420, 6);
        const auto lookClosely = [](moxelCanvas& canvas) {
            canvas.showActualPixels();
            canvas.zoomIn();
            canvas.zoomIn();
            canvas.zoomOut();
        };
        moxelCanvas canvas;
        canvas.resize(40, 30);
        QVERIFY(showPicture(canvas, first));
        QSemaphore go;
        canvas.setBandProbe([&] {
            go.acquire();
            go.release();
        });
        QTemporaryDir folder;
        if (work == "open") {
            canvas.setImage(second);
        } else {
            QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 15)));
            if (work == "save")
                canvas.saveImage(folder.filePath("saved.png"));
        }
        QVERIFY(canvas.isBusy());
        lookClosely(canvas);
        go.release();
        QVERIFY(settled(canvas));

        moxelCanvas after;
        after.resize(40, 30);
        if (work != "open")
            QVERIFY(QMetaObject::invokeMethod(&after, "setDistSigma", Q_ARG(int, 15)));
        QVERIFY(showPicture(after, work == "open" ? second : first));
        lookClosely(after);
        QCOMPARE(canvas.resultImage(), after.resultImage());
        QCOMPARE(canvas.view().scale(canvas.resultImage().size(), canvas.pixelSize()),
                 after.view().scale(after.resultImage().size(), after.pixelSize()));
        QCOMPARE(canvas.displayOrigin(), after.displayOrigin());
        QVERIFY(canvas.displayImage() == after.displayImage());
        if (work == "save")
            QCOMPARE(QImage(folder.filePath("saved.png")).convertToFormat(QImage::Format_RGB888),
                     after.resultImage().convertToFormat(QImage::Format_RGB888));
    }

    // Ctrl+0 keeps the picture's shape, centred, each screen pixel the
    // average of what it covers; Ctrl+0 again stretches it as at the start.
    void fittedViewKeepsTheShapeAndAverages()
    {
        moxelCanvas canvas;
        canvas.resize(60, 60);
        QVERIFY(showPicture(canvas, syntheticPhoto(120, 40, 5)));
        canvas.toggleFit();
        QCOMPARE(canvas.view().current(), canvasView::mode::fitted);
        const QSize pixels = canvas.pixelSize();
        const double scale = double(pixels.width()) / 120;
        const QSize reduced(pixels.width(), int(std::lround(40 * scale)));
        QCOMPARE(canvas.displayImage().size(), reduced);
        QCOMPARE(canvas.displayOrigin(), QPoint(0, int(std::lround((pixels.height() - 40 * scale) / 2))));
        QVERIFY(canvas.displayImage() == areaReduced(canvas.resultImage(), reduced));
        canvas.toggleFit();
        QCOMPARE(canvas.view().current(), canvasView::mode::stretched);
        QCOMPARE(canvas.displayImage().size(), pixels);
    }

    // \\ shows the photo as it was read, converted for the screen as the
    // result is, in the view the result had; later changes and pictures
    // keep showing their originals until it is pressed again.
    void originalShowsThePhotoInPlace()
    {
        moxelCanvas canvas;
        canvas.resize(40, 30);
        QSignalSpy told(&canvas, &moxelCanvas::originalShown);
        const auto original = [](QImage photo) {
            photo = photo.convertToFormat(QImage::Format_RGB888);
            photo.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
            return photo;
        };
        const auto onScreen = [&](const QImage& photo) {
            const viewPlacement placed = canvas.view().placement(photo.size(), canvas.pixelSize());
            const QRect area = sampledView(photo.size(), canvas.pixelSize(), placed).area;
            QImage expected = photo.copy(area.translated(-placed.origin));
            expected.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
            return canvas.displayOrigin() == area.topLeft()
                && canvas.displayImage().convertToFormat(QImage::Format_RGB888) == expected;
        };
        const QImage first = original(syntheticPhoto(91, 65, 4));
        QVERIFY(showPicture(canvas, first));
        canvas.showActualPixels();
        canvas.toggleOriginal();
        QTRY_VERIFY(onScreen(first));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.last().at(0).toBool(), true);

        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 15)));
        QVERIFY(settled(canvas));
        QVERIFY(onScreen(first));

        const QImage second = original(syntheticPhoto(170, 100, 9));
        QVERIFY(showPicture(canvas, second));
        QTRY_VERIFY(onScreen(second));

        canvas.toggleFit();
        const QSize pixels = canvas.pixelSize();
        const double scale = double(pixels.width()) / 170;
        QImage reduced = areaReduced(second, QSize(pixels.width(), int(std::lround(100 * scale))));
        reduced.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        QVERIFY(canvas.displayImage().convertToFormat(QImage::Format_RGB888) == reduced);

        canvas.toggleOriginal();
        QVERIFY(!canvas.showsOriginal());
        QCOMPARE(told.last().at(0).toBool(), false);
        QVERIFY(canvas.displayImage() == areaReduced(canvas.resultImage(), reduced.size()).convertedToColorSpace(
                    QColorSpace(QColorSpace::SRgb)));
    }

    // Zooming in and out around a point keeps the picture point under it
    // (to the device pixel), from the fitted view up to 800 % and back.
    void zoomKeepsThePointUnderThePointer()
    {
        const QSize picture(300, 200), canvas(120, 90);
        canvasView view;
        view.toggleFit();
        // Off the middle, where no edge of the picture holds it back.
        const QPointF pointer(50, 40);
        const QPointF point = pictureAt(view, pointer, picture, canvas);
        double last = view.scale(picture, canvas);
        for (int step = 0; step < 20; ++step) {
            view.zoomIn(picture, canvas, pointer);
            const QPointF now = pictureAt(view, pointer, picture, canvas);
            QVERIFY2(std::abs(now.x() - point.x()) * view.scale(picture, canvas) <= 1.0
                         && std::abs(now.y() - point.y()) * view.scale(picture, canvas) <= 1.0,
                     qPrintable(QStringLiteral("step %1").arg(step)));
            QVERIFY(view.scale(picture, canvas) >= last);
            last = view.scale(picture, canvas);
        }
        QCOMPARE(last, 8.0);
        for (int step = 0; step < 20; ++step)
            view.zoomOut(picture, canvas, pointer);
        QCOMPARE(view.current(), canvasView::mode::fitted);
    }

    // Dragging moves a picture larger than the canvas and stops at its
    // edges; one smaller than the canvas stays centred.
    void panStopsAtThePicturesEdges_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("larger") << QSize(300, 200);
        QTest::newRow("one pixel") << QSize(1, 1);
        QTest::newRow("50000 x 10") << QSize(50000, 10);
    }
    void panStopsAtThePicturesEdges()
    {
        QFETCH(QSize, picture);
        const QSize canvas(120, 90);
        canvasView view;
        view.showActualPixels(picture, canvas, std::nullopt);
        const auto expectedOrigin = [&](int length, int canvasLength, int towards) {
            if (length <= canvasLength)
                return (canvasLength - length + 1) / 2;
            return towards > 0 ? 0 : canvasLength - length;
        };
        for (const int towards : { 1, -1 }) {
            view.panBy(QPointF(towards * 1e6, towards * 1e6), picture, canvas);
            const QPoint origin = view.placement(picture, canvas).origin;
            QVERIFY(std::abs(origin.x() - expectedOrigin(picture.width(), canvas.width(), towards)) <= 1);
            QVERIFY(std::abs(origin.y() - expectedOrigin(picture.height(), canvas.height(), towards)) <= 1);
            const viewSampling shown = sampledView(picture, canvas, view.placement(picture, canvas));
            QVERIFY(!shown.area.isEmpty());
        }
    }
};

QTEST_MAIN(tst_canvasview)
#include "tst_canvasview.moc"
