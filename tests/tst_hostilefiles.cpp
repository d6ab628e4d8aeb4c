// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Files that are no pictures, typed into the real Open dialog of the window:
// the box names the file and says what it is, the window answers at once
// (opening a named pipe without data would never return) and keeps its
// picture. Written to hold whether Open reads the file before it returns or
// after: every check waits for what it expects.
#include "hostileFiles.h"
#include "modalDriver.h"
#include "moxelCanvas.h"
#include "moxelFilterWindow.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "syntheticPhoto.h"
#include "windowCommands.h"

#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_hostilefiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void openRefusesWhatIsNoPicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe whose writer never writes") << "pipe"
                                                              << "It is a named pipe, not a picture file.";
        QTest::newRow("socket") << "socket"
                                << "It is a socket, not a picture file.";
        QTest::newRow("/dev/zero") << "device"
                                   << "It is a device, not a picture file.";
        QTest::newRow("PNG header claiming 30000 x 30000")
            << "huge header"
            << QStringLiteral("The picture is too large: 30000 \u00d7 30000 pixels (at most %1 megapixels).")
                   .arg(defaultMaxMegapixels);
    }
    void openRefusesWhatIsNoPicture()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind != QLatin1String("huge header") && !hasSpecialFiles())
            QSKIP("no named pipes, sockets or /dev/zero on this system");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString path = folder.filePath(QStringLiteral("hostile.png"));
        std::unique_ptr<silentPipe> pipe;
        std::unique_ptr<listeningSocket> socket;
        if (kind == QLatin1String("pipe")) {
            pipe = std::make_unique<silentPipe>(path);
            QVERIFY(pipe->isValid());
        } else if (kind == QLatin1String("socket")) {
            socket = std::make_unique<listeningSocket>(path);
            QVERIFY(socket->isValid());
        } else if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/zero");
        } else {
            QByteArray png;
            QBuffer buffer(&png);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && syntheticPhoto(64, 48, 7).save(&buffer, "PNG"));
            QVERIFY(writeFile(path, withClaimedSize(png, 30000, 30000)));
        }

        moxelFilterWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* canvas = window.findChild<moxelCanvas*>();
        QVERIFY(canvas);
        canvas->setImage(syntheticPhoto(40, 30, 8));
        QTRY_VERIFY(canvas->hasImage());
        const QImage result = canvas->resultImage().copy();
        const QImage display = canvas->displayImage().copy();

        QVERIFY(windowAction(window, QStringLiteral("&Open")));
        const auto driver
            = runCommand(window, QStringLiteral("&Open"), { typeName(path), pressButton(QMessageBox::Ok) });
        QTRY_COMPARE_WITH_TIMEOUT(driver->seen.size(), size_t(2), 20000);
        QCOMPARE(driver->seen.front().chosen, path);
        QCOMPARE(driver->seen.back().className, QStringLiteral("QMessageBox"));
        QCOMPARE(driver->seen.back().text, QStringLiteral("Cannot load %1.\n%2").arg(path, reason));
        QVERIFY(window.isVisible());
        QCOMPARE(canvas->resultImage(), result);
        QCOMPARE(canvas->displayImage(), display);
    }
};

int main(int argc, char* argv[])
{
    // A hang is a failure, not a stuck test run: Qt's watchdog ends a test
    // function that takes longer than this.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "30000");
    QApplication application(argc, argv);
    tst_hostilefiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostilefiles.moc"
