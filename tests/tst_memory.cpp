// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Running out of memory while opening a picture: the real window, in a child
// process whose address space is cut down to just enough to read the large
// picture but not to filter it. The user gets the message, the picture
// already open stays on screen and still saves as before.
#include "canvasSettle.h"
#include "moxelCanvas.h"
#include "moxelFilter.h"
#include "moxelFilterWindow.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "syntheticPhoto.h"

#include <QApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

// Address-space limits and /proc are what this test works with: Linux only.
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#define MOXEL_ADDRESS_SPACE_LIMITS 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define MOXEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOXEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const char childOption[] = "--open-without-memory";

// Room left above what the picture's decoded pixels need: enough for the
// decoder, a message box and a save dialog, far from the hundreds of
// megabytes the filter's working buffers take.
constexpr qint64 spareBytes = 128ll << 20;

qint64 addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoll(line.substr(7)) * 1024;
    return -1;
}

// A negative `bytes` lifts the limit.
bool limitAddressSpace(qint64 bytes)
{
#ifdef MOXEL_ADDRESS_SPACE_LIMITS
    rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : std::min(rlim_t(bytes), limit.rlim_max);
    return setrlimit(RLIMIT_AS, &limit) == 0;
#else
    Q_UNUSED(bytes);
    return false;
#endif
}

// Answers the dialogs a command opens: file dialogs get the next prepared
// name, message boxes are read and closed.
class dialogAnswerer : public QObject {
public:
    dialogAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, &dialogAnswerer::answer);
        timer.start(10);
    }

    QString nextFileName;
    QStringList messages;

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->windowTitle() + QLatin1String(": ") + box->text();
            box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // The name goes straight into the dialog's name field: selectFile()
            // leaves a field that already has the keyboard focus alone, and
            // the field holds "images" (the start folder, which does not
            // exist) until something replaces it. Whether the focus had
            // arrived decided whether the dialog answered with our name.
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!field)
                return;
            field->setText(nextFileName);
            if (dialog->selectedFiles().value(0) != nextFileName)
                return;  // not taken yet: try again on the next tick
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own accept() checks the name
        }
    }

    QTimer timer;
};

void report(const char* key, const QString& value)
{
    std::printf("%s=%s\n", key, qPrintable(QString(value).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
}

void report(const char* key, bool value) { report(key, QString::fromLatin1(value ? "yes" : "no")); }

// The child: opens `small`, then `large` with too little memory left to
// filter it, then saves under `saved`. Prints what it saw as key=value lines.
int openWithoutMemory(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString small = QString::fromLocal8Bit(argv[2]), large = QString::fromLocal8Bit(argv[3]),
                  saved = QString::fromLocal8Bit(argv[4]);
    QTimer::singleShot(60000, [] {
        std::printf("timed out\n");
        std::exit(3);
    });

    moxelFilterWindow window;
    window.show();
    auto* canvas = window.findChild<moxelCanvas*>();
    if (!canvas)
        return 2;
    dialogAnswerer answerer;
    // Runs the command and waits until what it started beside the window has run.
    const auto run = [&](const char* command, const QString& fileName) {
        answerer.nextFileName = fileName;
        QMetaObject::invokeMethod(&window, command);
        if (!settled(*canvas, 50000))
            report("settled after", QString::fromLatin1(command) + QLatin1String(": no"));
    };

    run("open", small);
    report("small opened", canvas->hasImage() && answerer.messages.isEmpty());
    const QImage smallResult = canvas->resultImage().copy();
    const QImage smallDisplay = canvas->displayImage().copy();

    // Qt converts large pictures on its thread pool; its threads must exist
    // before the limit, or the conversion would wait for a thread that
    // cannot start.
    const QImage warmUp = QImage(2000, 2000, QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);

    QImageReader largeReader(large);
    const qint64 decodedBytes = qint64(largeReader.size().width()) * largeReader.size().height()
        * QImage::toPixelFormat(largeReader.imageFormat()).bitsPerPixel() / 8;
    report("limited", limitAddressSpace(addressSpaceBytes() + decodedBytes + spareBytes));
    run("open", large);
    report("message", answerer.messages.join(QLatin1String(" | ")));
    report("small result kept", canvas->resultImage() == smallResult);
    report("small display kept", canvas->displayImage() == smallDisplay);

    answerer.messages.clear();
    run("save", saved);
    limitAddressSpace(-1);
    report("save messages", answerer.messages.join(QLatin1String(" | ")));
    moxelFilter fresh;
    fresh.setImage(readPicture(small));
    report("saved equals a fresh filter of the small picture",
        QImage(saved).convertToFormat(QImage::Format_RGB888) == fresh.resultImage());
    return 0;
}

} // namespace

class tst_memory : public QObject {
    Q_OBJECT

private slots:
    void openingWithoutMemoryKeepsThePicture_data()
    {
        QTest::addColumn<QString>("kind");
        // Read as 32-bit pixels: the first working buffer is what fails.
        QTest::newRow("colour picture") << "colour";
        // Read as 8-bit grey: turning it into 32-bit pixels is what fails.
        QTest::newRow("greyscale picture") << "grey";
        // Decoded straight into the source buffer where the build can: a
        // later working buffer is what fails.
        QTest::newRow("JPEG") << "jpeg";
    }
    void openingWithoutMemoryKeepsThePicture()
    {
        // Skipped in the preprocessor: code after a skip would be unreachable,
        // which MSVC warns about.
#if defined(MOXEL_ADDRESS_SANITIZER)
        QSKIP("AddressSanitizer reserves terabytes of address space: no address-space limit can work");
#elif !defined(MOXEL_ADDRESS_SPACE_LIMITS)
        QSKIP("needs an address-space limit (setrlimit) and /proc: Linux only");
#else
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString small = dir.filePath("small.png"), saved = dir.filePath("saved.png");
        const QString large = dir.filePath(kind == QLatin1String("jpeg") ? "large.jpg" : "large.png");
        QVERIFY(syntheticPhoto(61, 40, 3).save(small));
        // 8000 x 8000: 256 MB once read as 32-bit pixels, about 1 GB of working buffers.
        if (kind == QLatin1String("jpeg")) {
            QImage flat(8000, 8000, QImage::Format_RGB32);
            flat.fill(qRgb(120, 120, 120));
            QVERIFY(flat.save(large, "JPEG", 50));
        } else {
            QVERIFY(writeFile(large, flatPng(QSize(8000, 8000), qRgb(120, 120, 120),
                                             kind == QLatin1String("grey") ? pngColours::grey : pngColours::rgb)));
        }

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(childOption), small, large, saved });
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        const auto showErrorsOnFailure = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning().noquote() << "the child said on stderr:\n" << errors;
        });
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));

        QMap<QString, QString> seen;
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            seen.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        QCOMPARE(seen.value("small opened"), QStringLiteral("yes"));
        QCOMPARE(seen.value("limited"), QStringLiteral("yes"));
        QCOMPARE(seen.value("message"),
            QStringLiteral("Moxel Filter: Cannot load %1.\\nNot enough memory to filter this picture.").arg(large));
        QCOMPARE(seen.value("small result kept"), QStringLiteral("yes"));
        QCOMPARE(seen.value("small display kept"), QStringLiteral("yes"));
        QCOMPARE(seen.value("save messages"), QString());
        QCOMPARE(seen.value("saved equals a fresh filter of the small picture"), QStringLiteral("yes"));
#endif
    }
};

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], childOption) == 0)
        return openWithoutMemory(argc, argv);
    QApplication application(argc, argv);
    tst_memory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory.moc"
