// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "batchOptions.h"
#include "batchRun.h"
#include "filterParameters.h"
#include "hostileFiles.h"
#include "messageRoute.h"
#include "moxelFilter.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "pictureWriter.h"
#include "temporaryOutputs.h"
#include "progressReporter.h"
#include "syntheticPhoto.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#ifdef Q_OS_UNIX
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max, not the macros
#endif
#include <windows.h>
#endif

Q_DECLARE_METATYPE(filterParameters)

namespace {

struct batchRun {
    int exitCode = -1; // also when it did not end by itself in time
    QStringList errorLines; // stderr, split into lines
    QString failure; // with no exit code: whether it did not start, crashed or did not end, and what it wrote
};

// How the program is started: as the test's own user, or, when the test runs
// as root (as CI does), as "nobody", for whom file permissions still count.
enum class runAs { testUser, unprivileged };

[[maybe_unused]] bool dropsPrivileges()
{
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

// Why a run of the program gave no exit code, with what it wrote to stderr
// meanwhile: a program that never started, one that crashed (on Windows with
// an exception's code, such as 0xc0000005, as its exit code) and one still
// running when the wait ran out are different faults, and the time taken
// tells a wait that ran out from one that gave up. A program still running
// is killed here.
QString whyItHasNoExitCode(QProcess& program, bool ended, qint64 elapsedMs)
{
    if (program.error() == QProcess::FailedToStart)
        return QStringLiteral("did not start: %1").arg(program.errorString());
    QString what;
    if (ended) {
#ifdef Q_OS_WIN
        const QString how = QStringLiteral("exit code 0x%1").arg(quint32(program.exitCode()), 8, 16, QLatin1Char('0'));
#else
        const QString how = QStringLiteral("signal %1").arg(program.exitCode());
#endif
        what = QStringLiteral("crashed after %1 ms, %2").arg(elapsedMs).arg(how);
    } else if (program.state() != QProcess::NotRunning) {
        what = QStringLiteral("did not end by itself within %1 ms (%2)").arg(elapsedMs).arg(program.errorString());
        program.kill();
        program.waitForFinished(10000);
    } else {
        what = QStringLiteral("was lost after %1 ms: %2").arg(elapsedMs).arg(program.errorString());
    }
    const QString written = QString::fromLocal8Bit(program.readAllStandardError()).trimmed();
    return what + (written.isEmpty() ? QStringLiteral("; nothing on stderr") : QStringLiteral("; stderr:\n") + written);
}

// Runs the built program as a user would, with no display and no platform
// plugin named: the batch tool must need neither. `input` is its standard
// input; it is killed after `limitMs`.
batchRun runBatch(const QStringList& arguments, runAs who = runAs::testUser, const QByteArray& input = {},
    int limitMs = 300000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess program;
    program.setProcessEnvironment(environment);
#ifdef Q_OS_UNIX
    if (who == runAs::unprivileged && dropsPrivileges()) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            return { -1, {}, QStringLiteral("was not started: there is no user \"nobody\" to run it as") };
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        program.setChildProcessModifier([uid, gid] {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(126);
        });
    }
#else
    Q_UNUSED(who);
#endif
    QElapsedTimer clock;
    clock.start();
    // Text mode: lines end in "\r\n" on Windows consoles.
    program.start(QStringLiteral(MOXEL_BATCH_PROGRAM), arguments, QIODevice::ReadWrite | QIODevice::Text);
    program.write(input);
    program.closeWriteChannel();
    const bool ended = program.waitForFinished(limitMs);
    if (ended && program.exitStatus() == QProcess::NormalExit)
        return { program.exitCode(),
            QString::fromLocal8Bit(program.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), {} };
    batchRun run;
    run.failure = whyItHasNoExitCode(program, ended, clock.elapsed());
    // A failure of any test that reads the exit code says why there was none.
    qWarning("moxelfilter-batch %s", qPrintable(run.failure));
    return run;
}

bool writePicture(const QString& path, QSize size, unsigned seed)
{
    return syntheticPhoto(size.width(), size.height(), seed).save(path);
}

// What the window writes when it opens `input` and saves to `output` with
// `p`; with a `quality`, what its writer makes of the result at that quality.
bool windowSaves(const QString& input, const QString& output, const filterParameters& p, int quality = -1)
{
    moxelFilter filter(p);
    filter.setImage(readPicture(input));
    if (quality > 0)
        return ::writePicture(filter.resultImage(), output, nullptr, quality);
    return filter.saveImage(output);
}

// Three pictures, the middle one with a damaged text chunk libpng warns about.
QStringList picturesWithOneWarning(const QTemporaryDir& work)
{
    QStringList inputs;
    for (const char* name : { "first.png", "damaged-text.png", "last.jpg" })
        inputs << work.filePath(QString::fromLatin1(name));
    writePicture(inputs[0], QSize(12, 8), 40);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    syntheticPhoto(10, 6, 41).save(&buffer, "PNG");
    writeFile(inputs[1], withDamagedTextChunk(png));
    writePicture(inputs[2], QSize(8, 12), 42);
    return inputs;
}

QString writtenTo(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        bytes.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(bytes);
}

// A path as the tool prints it: with the system's own separators, where the
// paths Qt gives the test use '/' everywhere.
QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

bool hasLineStartingWith(const QStringList& lines, const QString& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); });
}

// A symbolic link at `link` to the folder `target`. QFile::link makes a
// shortcut on Windows, which the file system does not follow; a real link
// there needs the right to make one (an administrator or developer mode), and
// Wine 8 says it made one without making anything: only a link that leads to
// the folder counts.
bool linkFolder(const QString& target, const QString& link)
{
#ifdef Q_OS_WIN
    return CreateSymbolicLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(link).utf16()),
               reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        && QFileInfo(link).isDir();
#else
    return QFile::link(target, link);
#endif
}

// Every entry of a folder, hidden ones included, by name.
QStringList folderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Starts the program so that it can be interrupted as a user interrupts it:
// on Windows in a console of its own (hidden), as if started in a console
// window of its own, so that a Ctrl+C pressed there reaches it alone.
void startInterruptible(QProcess& program, const QStringList& arguments)
{
#ifdef Q_OS_WIN
    program.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* process) {
        process->flags = (process->flags & ~DWORD(CREATE_NO_WINDOW)) | CREATE_NEW_CONSOLE;
        process->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        process->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
    // Text mode: lines end in "\r\n" on Windows consoles.
    program.start(QStringLiteral(MOXEL_BATCH_PROGRAM), arguments, QIODevice::ReadWrite | QIODevice::Text);
}

#ifdef Q_OS_WIN
bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }
#endif

// Interrupts a program started by startInterruptible. `how` names the signal
// on POSIX systems ("SIGINT": Ctrl+C, "SIGTERM": what scancel sends), the key
// pressed in its console on Windows ("Ctrl+C", "Ctrl+Break"). Returns why the
// interruption could not be sent, or nothing.
QString interrupt(const QProcess& program, const QString& how)
{
    // A finished program has no id, and kill(0) would signal this test's
    // whole process group, CTest with it.
    if (program.processId() <= 0 || program.state() != QProcess::Running)
        return QStringLiteral("the run ended before it could be interrupted");
#ifdef Q_OS_UNIX
    const int signal = how == QLatin1String("SIGTERM") ? SIGTERM : SIGINT;
    return ::kill(pid_t(program.processId()), signal) == 0 ? QString() : QStringLiteral("kill failed");
#else
    QProcess press;
    press.start(QStringLiteral(MOXEL_CONSOLE_CTRL_EVENT_PROGRAM),
        { QString::number(program.processId()), how == QLatin1String("Ctrl+Break") ? "break" : "c" });
    if (!press.waitForFinished(20000) || press.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("console-ctrl-event did not end");
    return press.exitCode() == 0 ? QString() : QString::fromLocal8Bit(press.readAllStandardError()).trimmed();
#endif
}

} // namespace

class tst_batch : public QObject {
    Q_OBJECT

private slots:
    // Qt gives every new image the dots per inch of its process: the
    // window's screen, 100 for a program without one, 96 under QtTest. Back
    // to Qt's own default here, so that this process differs from the batch
    // tool's: a saved file's resolution must come from the picture (or the
    // fixed default), never from the process that wrote it.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_Use96Dpi, false); }

    // The batch writes the very bytes the window's Save writes, for every
    // input format, both output formats and parameters away from the defaults.
    void writesWhatTheWindowSaves_data()
    {
        QTest::addColumn<QString>("inputName");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<filterParameters>("parameters");
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<int>("quality"); // -1: as the window saves
        QTest::newRow("png, defaults, width padded")
            << "photo.png" << QSize(37, 23) << QStringList() << filterParameters() << "photo.png" << -1;
        QTest::newRow("jpeg, every number set")
            << "photo.jpg" << QSize(64, 41)
            << QStringList { "--distance", "5", "--color", "61", "--threshold", "40", "--levels", "4" }
            << filterParameters { 5, 61, 40, true, 4 } << "photo.png" << -1;
        QTest::newRow("bmp to bmp, no quantization")
            << "photo.BMP" << QSize(30, 30)
            << QStringList { "--no-quantize", "--format", "bmp", "--distance", "25", "--color", "149" }
            << filterParameters { 25, 149, 80, false, 12 } << "photo.bmp" << -1;
        QTest::newRow("two dots in the name") << "holiday.2024.png" << QSize(9, 7) << QStringList { "--levels", "2" }
                                              << filterParameters { 9, 30, 80, true, 2 } << "holiday.2024.png"
                                              << -1;
        QTest::newRow("jpeg output at the window's quality")
            << "photo.png" << QSize(33, 21) << QStringList { "--format", "jpg" } << filterParameters() << "photo.jpg"
            << -1;
        QTest::newRow("jpeg output at quality 40")
            << "photo.bmp" << QSize(33, 21) << QStringList { "--format", "jpg", "--quality", "40" }
            << filterParameters() << "photo.jpg" << 40;
    }
    void writesWhatTheWindowSaves()
    {
        QFETCH(QString, inputName);
        QFETCH(QSize, size);
        QFETCH(QStringList, options);
        QFETCH(filterParameters, parameters);
        QFETCH(QString, outputName);
        QFETCH(int, quality);
        QTemporaryDir work;
        const QString input = work.filePath(inputName);
        QVERIFY(writePicture(input, size, 3));
        const QString expected = work.filePath(QStringLiteral("window-") + outputName);
        QVERIFY(windowSaves(input, expected, parameters, quality));

        const QString outDir = work.filePath(QStringLiteral("out"));
        const batchRun run = runBatch(options + QStringList { "-o", outDir, input });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.last(), QStringLiteral("1 filtered, 0 failed"));
        const QString output = QDir(outDir).filePath(outputName);
        QCOMPARE(readFile(output), readFile(expected));
        QCOMPARE(QImage(output).convertToFormat(QImage::Format_RGB888),
            QImage(expected).convertToFormat(QImage::Format_RGB888));
    }

    // The same for the photos people have, with the colour profile and the
    // resolution they carry (or the fixed default) in the written file.
    void writesWhatTheWindowSavesForPhotos_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("format");
        for (const char* fixture : { "heic-p3.heic", "tiff-p3.tif", "webp-p3.webp", "avif-alpha.avif", "tiff-16bit.tif" })
            for (const char* format : { "png", "jpg" })
                QTest::addRow("%s to %s", fixture, format) << QString::fromLatin1(fixture) << QString::fromLatin1(format);
    }
    void writesWhatTheWindowSavesForPhotos()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, format);
        const QString input
            = qEnvironmentVariable("MOXEL_SOURCE_DIR") + QStringLiteral("/tests/data/photos/") + fixture;
        QTemporaryDir work;
        const QString outputName = fixture.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.') + format;
        const QString expected = work.filePath(QStringLiteral("window-") + outputName);
        QVERIFY(windowSaves(input, expected, filterParameters()));
        const QString outDir = work.filePath(QStringLiteral("out"));
        const batchRun run = runBatch({ "--format", format, "-o", outDir, input });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readFile(QDir(outDir).filePath(outputName)), readFile(expected));
    }

    // Unreadable and missing files are reported and skipped; the rest are
    // written and the exit code says something failed. Not on a terminal,
    // every file gets exactly one line.
    void aBadFileDoesNotStopTheOthers_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one job") << 1;
        QTest::newRow("three jobs") << 3;
    }
    void aBadFileDoesNotStopTheOthers()
    {
        QFETCH(int, jobs);
        QTemporaryDir work;
        const QString first = work.filePath(QStringLiteral("first.png"));
        const QString broken = work.filePath(QStringLiteral("broken.png"));
        const QString missing = work.filePath(QStringLiteral("missing.jpg"));
        const QString last = work.filePath(QStringLiteral("last.jpg"));
        QVERIFY(writePicture(first, QSize(20, 10), 1));
        QVERIFY(writePicture(last, QSize(10, 20), 2));
        QFile junk(broken);
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a picture at all") > 0);
        junk.close();

        const QString outDir = work.filePath(QStringLiteral("out"));
        const batchRun run = runBatch({ "--jobs", QString::number(jobs), "-o", outDir, first, broken, missing, last });
        QCOMPARE(run.exitCode, 1);
        QVERIFY(QFileInfo::exists(QDir(outDir).filePath(QStringLiteral("first.png"))));
        QVERIFY(QFileInfo::exists(QDir(outDir).filePath(QStringLiteral("last.png"))));
        QVERIFY(!QFileInfo::exists(QDir(outDir).filePath(QStringLiteral("broken.png"))));
        QVERIFY2(
            hasLineStartingWith(run.errorLines, shown(broken) + QStringLiteral(": ")), qPrintable(run.errorLines.join('\n')));
        QVERIFY2(
            hasLineStartingWith(run.errorLines, shown(missing) + QStringLiteral(": ")), qPrintable(run.errorLines.join('\n')));
        QCOMPARE(run.errorLines.size(), 4 + 1);
        QCOMPARE(run.errorLines.last(), QStringLiteral("2 filtered, 2 failed"));
    }

    // An input is never written over, however the output folder is spelled
    // and even with --overwrite; the other files still go through.
    void neverWritesOverAnInput_data()
    {
        QTest::addColumn<QString>("outputFolder"); // relative to the pictures' folder
        QTest::addColumn<QStringList>("options");
        QTest::newRow("the pictures' own folder") << "." << QStringList();
        QTest::newRow("the same with --overwrite") << "." << QStringList { "--overwrite" };
        QTest::newRow("spelt through another folder") << "sub/.." << QStringList { "--overwrite" };
        QTest::newRow("through a link to the folder") << "link" << QStringList { "--overwrite" };
        QTest::newRow("bmp pictures, bmp output") << "." << QStringList { "--format", "bmp", "--overwrite" };
    }
    void neverWritesOverAnInput()
    {
        QFETCH(QString, outputFolder);
        QFETCH(QStringList, options);
        QTemporaryDir work;
        const QDir pictures(work.path());
        QVERIFY(pictures.mkdir(QStringLiteral("sub")));
        const bool linked = linkFolder(pictures.path(), pictures.filePath(QStringLiteral("link")));
#ifdef Q_OS_WIN
        if (!linked && outputFolder == QLatin1String("link"))
            QSKIP("no symbolic link to a folder could be made here");
#else
        QVERIFY(linked);
#endif
        const QString extension
            = options.contains(QStringLiteral("bmp")) ? QStringLiteral(".bmp") : QStringLiteral(".png");
        const QString input = pictures.filePath(QStringLiteral("photo") + extension);
        const QString other = pictures.filePath(QStringLiteral("other.jpg"));
        QVERIFY(writePicture(input, QSize(12, 8), 4));
        QVERIFY(writePicture(other, QSize(8, 12), 5));
        const QByteArray before = readFile(input);

        const batchRun run = runBatch(options + QStringList { "-o", pictures.filePath(outputFolder), input, other });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(readFile(input), before);
        QVERIFY2(
            hasLineStartingWith(run.errorLines, shown(input) + QStringLiteral(": ")), qPrintable(run.errorLines.join('\n')));
        QVERIFY(run.errorLines.filter(QStringLiteral("is an input file")).size() == 1);
        QVERIFY(QFileInfo::exists(pictures.filePath(QStringLiteral("other") + extension)));
        QCOMPARE(run.errorLines.last(), QStringLiteral("1 filtered, 1 failed"));
    }

    // One input's output may be another input: "a.jpg" would become "a.png".
    // (a.png itself, sharing the name, is written as a-png.png.)
    void neverWritesOverAnotherInput()
    {
        QTemporaryDir work;
        const QString jpeg = work.filePath(QStringLiteral("a.jpg"));
        const QString png = work.filePath(QStringLiteral("a.png"));
        QVERIFY(writePicture(jpeg, QSize(8, 8), 6));
        QVERIFY(writePicture(png, QSize(8, 8), 7));
        const QByteArray before = readFile(png);
        const batchRun run = runBatch({ "--overwrite", "-o", work.path(), jpeg, png });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(readFile(png), before);
        QVERIFY2(hasLineStartingWith(run.errorLines, shown(jpeg) + QStringLiteral(": ")),
            qPrintable(run.errorLines.join('\n')));
        QVERIFY(QFileInfo::exists(work.filePath(QStringLiteral("a-png.png"))));
        QCOMPARE(run.errorLines.last(), QStringLiteral("1 filtered, 1 failed"));
    }

    // An existing output stays unless --overwrite; with it, it is replaced.
    void existingOutputs_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("kept") << false;
        QTest::newRow("replaced with --overwrite") << true;
    }
    void existingOutputs()
    {
        QFETCH(bool, overwrite);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writePicture(input, QSize(16, 16), 8));
        const QString expected = work.filePath(QStringLiteral("expected.png"));
        QVERIFY(windowSaves(input, expected, filterParameters()));
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("out")));
        const QString output = work.filePath(QStringLiteral("out/photo.png"));
        QVERIFY(writePicture(output, QSize(4, 4), 9));
        const QByteArray before = readFile(output);

        QStringList arguments { "-o", work.filePath(QStringLiteral("out")), input };
        if (overwrite)
            arguments.prepend(QStringLiteral("--overwrite"));
        const batchRun run = runBatch(arguments);
        QCOMPARE(run.exitCode, overwrite ? 0 : 1);
        QCOMPARE(readFile(output), overwrite ? readFile(expected) : before);
        if (!overwrite)
            QCOMPARE(run.errorLines.first(),
                shown(input) + QStringLiteral(": ") + shown(output) + QStringLiteral(" exists (--overwrite replaces it)"));
    }

    // Inputs whose outputs would share a name all come out, under names
    // that tell them apart, each with its own picture's result.
    void sharedNamesAllComeOut_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("a camera's photo and its copy")
            << QStringList { "IMG_0042.JPG", "IMG_0042.PNG" } << QStringList { "IMG_0042.png", "IMG_0042-PNG.png" };
        QTest::newRow("two folders")
            << QStringList { "b/photo.jpg", "a/photo.png" } << QStringList { "photo-jpg.png", "photo.png" };
        QTest::newRow("two folders, one extension")
            << QStringList { "a/photo.jpg", "b/photo.jpg" } << QStringList { "photo.png", "photo-2.png" };
    }
    void sharedNamesAllComeOut()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, outputs);
        QTemporaryDir work;
        QDir folder(work.path());
        QVERIFY(folder.mkdir(QStringLiteral("a")) && folder.mkdir(QStringLiteral("b")) && folder.mkdir(QStringLiteral("expected")));
        QStringList paths;
        for (int i = 0; i < inputs.size(); ++i) {
            paths << folder.filePath(inputs[i]);
            // JPEG data whatever the name says: the content decides the format.
            QVERIFY(syntheticPhoto(10 + 4 * i, 10 - i, 10 + unsigned(i)).save(paths.last(), "JPG"));
        }

        const QString outDir = folder.filePath(QStringLiteral("out"));
        const batchRun run = runBatch(QStringList { "--jobs", "2", "-o", outDir } + paths);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.last(), QStringLiteral("%1 filtered, 0 failed").arg(inputs.size()));
        QStringList made = folderEntries(outDir);
        made.sort();
        QStringList expectedNames = outputs;
        expectedNames.sort();
        QCOMPARE(made, expectedNames);
        for (int i = 0; i < inputs.size(); ++i) {
            const QString expected = folder.filePath(QStringLiteral("expected/%1.png").arg(i));
            QVERIFY(windowSaves(paths[i], expected, filterParameters()));
            QCOMPARE(readFile(QDir(outDir).filePath(outputs[i])), readFile(expected));
        }
    }

    // Files that are no pictures or lie about their size, each named before a
    // good picture: refused promptly with a reason that says what the file
    // is, nothing of Qt's own on the terminal, and the good picture written.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason"); // @FILE stands for the file's path as the tool prints it
        const QStringList none;
        QTest::newRow("named pipe whose writer never writes")
            << "pipe" << none << "It is a named pipe, not a picture file.";
        QTest::newRow("socket") << "socket" << none << "It is a socket, not a picture file.";
        QTest::newRow("/dev/zero") << "device" << none << "It is a device, not a picture file.";
        QTest::newRow("folder") << "folder" << none
                                << "It is a folder; to filter the pictures in it, give " + shown("@FILE/*.jpg.");
        QTest::newRow("dangling link") << "dangling link" << none
                                       << "It is a link to @FILE-target.png, which does not exist.";
        QTest::newRow("PNG header claiming 30000 x 30000")
            << "huge header" << none
            << QStringLiteral("The picture is too large: 30000 \u00d7 30000 pixels (at most %1 megapixels).")
                   .arg(defaultMaxMegapixels);
        QTest::newRow("118-byte BMP claiming 16000 x 16000, --max-megapixels 10")
            << "tiny file, huge picture" << QStringList { "--max-megapixels", "10" }
            << "The picture is too large: 16000 \u00d7 16000 pixels (at most 10 megapixels).";
    }
    void hostileFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        const bool special
            = kind == QLatin1String("pipe") || kind == QLatin1String("socket") || kind == QLatin1String("device");
        if (special && !hasSpecialFiles())
            QSKIP("no named pipes, sockets or /dev/zero on this system");
        QTemporaryDir work;
        QString hostile = work.filePath(QStringLiteral("hostile"));
        std::unique_ptr<silentPipe> pipe;
        std::unique_ptr<listeningSocket> socket;
        if (kind == QLatin1String("pipe")) {
            pipe = std::make_unique<silentPipe>(hostile);
            QVERIFY(pipe->isValid());
        } else if (kind == QLatin1String("socket")) {
            socket = std::make_unique<listeningSocket>(hostile);
            QVERIFY(socket->isValid());
        } else if (kind == QLatin1String("device")) {
            hostile = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(work.path()).mkdir(QStringLiteral("hostile")));
            QVERIFY(writePicture(work.filePath(QStringLiteral("hostile/inside.jpg")), QSize(8, 8), 30));
        } else if (kind == QLatin1String("dangling link")) {
#ifdef Q_OS_WIN
            QSKIP("QFile::link makes a shortcut on Windows, not a link");
#endif
            QVERIFY(QFile::link(hostile + QStringLiteral("-target.png"), hostile));
        } else if (kind == QLatin1String("huge header")) {
            QByteArray png;
            QBuffer buffer(&png);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && syntheticPhoto(64, 48, 31).save(&buffer, "PNG"));
            QVERIFY(writeFile(hostile, withClaimedSize(png, 30000, 30000)));
        } else {
            const QByteArray bmp = bmpClaiming(QSize(16000, 16000));
            QCOMPARE(bmp.size(), 118);
            QVERIFY(writeFile(hostile, bmp));
        }
        // Named to come after the hostile file in the sorted input order.
        const QString good = work.filePath(QStringLiteral("later.png"));
        QVERIFY(writePicture(good, QSize(12, 9), 32));

        const QString outDir = work.filePath(QStringLiteral("out"));
        // Every row ends in well under a second; a hang is cut off and fails.
        const batchRun run = runBatch(options + QStringList { "--jobs", "1", "-o", outDir, hostile, good }, runAs::testUser, {}, 30000);
        QVERIFY2(run.exitCode >= 0, qPrintable(run.failure));
        QCOMPARE(run.exitCode, 1);
        const QString goodOutput = QDir(outDir).filePath(QStringLiteral("later.png"));
        QCOMPARE(run.errorLines,
            QStringList({ shown(hostile) + QStringLiteral(": ") + reason.replace(QStringLiteral("@FILE"), shown(hostile)),
                QStringLiteral("[2/2] %1 -> %2").arg(shown(good), shown(goodOutput)),
                QStringLiteral("1 filtered, 1 failed") }));
        QVERIFY(QFileInfo::exists(goodOutput));
    }

    void makesTheOutputFolder()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("photo.png"));
        QVERIFY(writePicture(input, QSize(8, 8), 12));
        const QString outDir = work.filePath(QStringLiteral("new/deeper"));
        QCOMPARE(runBatch({ "-o", outDir, input }).exitCode, 0);
        QVERIFY(QFileInfo::exists(QDir(outDir).filePath(QStringLiteral("photo.png"))));
    }

    // A run that could not write a single result, or does not know its
    // inputs, is refused before any picture is read: one line with the
    // system's reason, exit code 2, and nothing made. Run as an unprivileged
    // user, for whom permissions count even when the test runs as root.
    void refusedBeforeAnyPictureIsRead_data()
    {
        QTest::addColumn<QStringList>("arguments"); // @W is the work folder
        QTest::addColumn<QString>("line");
        QTest::newRow("output folder inside a file") << QStringList { "-o", "@W/photo.png/out",
            "@W/photo.png" } << "moxelfilter-batch: cannot make the folder @W/photo.png/out: Not a directory";
        QTest::newRow("output folder is a file") << QStringList { "-o", "@W/notes.txt",
            "@W/photo.png" } << "moxelfilter-batch: cannot make the folder @W/notes.txt: Not a directory";
        QTest::newRow("output folder not writable") << QStringList { "-o", "@W/locked",
            "@W/photo.png" } << "moxelfilter-batch: cannot write to @W/locked: Permission denied";
        QTest::newRow("output folder below one not writable") << QStringList { "-o", "@W/locked/new",
            "@W/photo.png" } << "moxelfilter-batch: cannot make the folder @W/locked/new: Permission denied";
        QTest::newRow("list missing") << QStringList { "--files-from", "@W/missing.txt", "-o",
            "@W/out" } << "moxelfilter-batch: cannot read the list @W/missing.txt: No such file or directory";
        QTest::newRow("list not readable") << QStringList { "--files-from", "@W/secret.txt", "-o", "@W/out",
            "@W/photo.png" } << "moxelfilter-batch: cannot read the list @W/secret.txt: Permission denied";
    }
    void refusedBeforeAnyPictureIsRead()
    {
#ifndef Q_OS_UNIX
        QSKIP("made with POSIX permissions");
#else
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QTemporaryDir work;
        const QDir folder(work.path());
        QVERIFY(QFile::setPermissions(work.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                | QFile::ReadGroup | QFile::ExeGroup));
        QVERIFY(writePicture(folder.filePath(QStringLiteral("photo.png")), QSize(8, 8), 13));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("notes.txt")), "notes"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("secret.txt")), "photo.png\n"));
        QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("secret.txt")), {}));
        QVERIFY(folder.mkdir(QStringLiteral("locked")));
        QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("locked")),
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        if (!dropsPrivileges() && QFileInfo(folder.filePath(QStringLiteral("locked"))).isWritable())
            QSKIP("this user may write anywhere");
        const QStringList before = folderEntries(work.path());

        const batchRun run
            = runBatch(arguments.replaceInStrings(QStringLiteral("@W"), work.path()), runAs::unprivileged);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errorLines, QStringList { line.replace(QStringLiteral("@W"), work.path()) });
        QCOMPARE(folderEntries(work.path()), before);
        QVERIFY(folderEntries(folder.filePath(QStringLiteral("locked"))).isEmpty());
#endif
    }

    // A link at an output's name counts as an existing output, even when it
    // points nowhere; with --overwrite the link itself is replaced. Its
    // target is never written, nor made when missing.
    void linksAtOutputNames_data()
    {
        QTest::addColumn<QString>("pointsTo"); // "nowhere", "a file" or "a folder"
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("replaced"); // the output is now the filtered picture, no longer a link
        for (const char* target : { "nowhere", "a file", "a folder" }) {
            const QByteArray name(target);
            QTest::newRow(name + ", no option") << target << "" << 1 << "0 filtered, 1 failed" << false;
            QTest::newRow(name + ", --overwrite") << target << "--overwrite" << 0 << "1 filtered, 0 failed" << true;
            QTest::newRow(name + ", --skip-existing")
                << target << "--skip-existing" << 0 << "0 filtered, 1 skipped, 0 failed" << false;
        }
    }
    void linksAtOutputNames()
    {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut on Windows, not a link");
#else
        QFETCH(QString, pointsTo);
        QFETCH(QString, option);
        QFETCH(int, exitCode);
        QFETCH(QString, summary);
        QFETCH(bool, replaced);
        QTemporaryDir work;
        const QDir folder(work.path());
        const QString input = folder.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writePicture(input, QSize(12, 9), 14));
        const QString expected = folder.filePath(QStringLiteral("expected.png"));
        QVERIFY(windowSaves(input, expected, filterParameters()));
        QVERIFY(folder.mkdir(QStringLiteral("out")) && folder.mkdir(QStringLiteral("elsewhere")));
        const QString target = folder.filePath(QStringLiteral("elsewhere/target"));
        if (pointsTo == QLatin1String("a file"))
            QVERIFY(writeFile(target, "someone else's file"));
        if (pointsTo == QLatin1String("a folder"))
            QVERIFY(folder.mkdir(QStringLiteral("elsewhere/target")));
        const QString output = folder.filePath(QStringLiteral("out/photo.png"));
        QVERIFY(QFile::link(target, output));
        const QStringList targetsBefore = folderEntries(folder.filePath(QStringLiteral("elsewhere")));

        QStringList arguments { "-o", folder.filePath(QStringLiteral("out")), input };
        if (!option.isEmpty())
            arguments.prepend(option);
        const batchRun run = runBatch(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.errorLines.last(), summary);
        if (exitCode == 1)
            QCOMPARE(run.errorLines.first(),
                shown(input) + QStringLiteral(": ") + shown(output) + QStringLiteral(" exists (--overwrite replaces it)"));

        QCOMPARE(QFileInfo(output).isSymLink(), !replaced);
        if (replaced)
            QCOMPARE(readFile(output), readFile(expected));
        QCOMPARE(folderEntries(folder.filePath(QStringLiteral("elsewhere"))), targetsBefore);
        if (pointsTo == QLatin1String("a file"))
            QCOMPARE(readFile(target), QByteArray("someone else's file"));
        if (pointsTo == QLatin1String("a folder"))
            QVERIFY(folderEntries(target).isEmpty());
        QCOMPARE(folderEntries(folder.filePath(QStringLiteral("out"))), QStringList { "photo.png" });
#endif
    }

    // A write that fails at the last step, the rename over a folder of the
    // output's name, says why and leaves no temporary file behind.
    void aFolderAtTheOutputNameIsNotReplaced()
    {
        QTemporaryDir work;
        const QDir folder(work.path());
        const QString input = folder.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writePicture(input, QSize(8, 8), 15));
        QVERIFY(folder.mkpath(QStringLiteral("out/photo.png")));
        const batchRun run = runBatch({ "--overwrite", "-o", folder.filePath(QStringLiteral("out")), input });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines.first().startsWith(
                     shown(input) + QStringLiteral(": cannot write ") + shown(folder.filePath(QStringLiteral("out/photo.png: ")))),
            qPrintable(run.errorLines.first()));
        QCOMPARE(folderEntries(folder.filePath(QStringLiteral("out"))), QStringList { "photo.png" });
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("out/photo.png"))).isDir());
    }

    // More tasks than pictures: a task with nothing to do succeeds.
    void anEmptyShardSucceeds()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("photo.png"));
        QVERIFY(writePicture(input, QSize(8, 8), 16));
        const QString outDir = work.filePath(QStringLiteral("out"));
        const batchRun run = runBatch({ "--shard", "1/8", "--skip-existing", "-o", outDir, input });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines, QStringList { "0 filtered, 0 skipped, 0 failed" });
        QVERIFY(folderEntries(outDir).isEmpty());
    }

    // A stopped run started again with --skip-existing makes only what is
    // missing: the outputs that exist are not touched, the summary counts them.
    void skipExistingMakesOnlyWhatIsMissing()
    {
        QTemporaryDir work;
        const QDir folder(work.path());
        QStringList inputs;
        for (int i = 0; i < 6; ++i) {
            inputs << folder.filePath(QStringLiteral("picture%1.png").arg(i));
            QVERIFY(writePicture(inputs.last(), QSize(20 + i, 12), 30 + i));
        }
        const QString outDir = folder.filePath(QStringLiteral("out"));
        QCOMPARE(runBatch(QStringList { "--jobs", "2", "-o", outDir } + inputs).exitCode, 0);
        const QDir out(outDir);
        QList<QByteArray> firstRun;
        for (int i = 0; i < 6; ++i)
            firstRun << readFile(out.filePath(QStringLiteral("picture%1.png").arg(i)));

        // Two outputs lost; the others marked, so that a rebuilt one would show.
        QVERIFY(QFile::remove(out.filePath(QStringLiteral("picture1.png"))));
        QVERIFY(QFile::remove(out.filePath(QStringLiteral("picture4.png"))));
        for (int i : { 0, 2, 3, 5 })
            QVERIFY(writeFile(out.filePath(QStringLiteral("picture%1.png").arg(i)), "kept"));

        const batchRun run = runBatch(QStringList { "--skip-existing", "--jobs", "2", "-o", outDir } + inputs);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.last(), QStringLiteral("2 filtered, 4 skipped, 0 failed"));
        QCOMPARE(run.errorLines.filter(QStringLiteral("exists, skipped")).size(), 4);
        for (int i = 0; i < 6; ++i) {
            const QByteArray bytes = readFile(out.filePath(QStringLiteral("picture%1.png").arg(i)));
            QCOMPARE(bytes, i == 1 || i == 4 ? firstRun[i] : QByteArray("kept"));
        }
        QCOMPARE(folderEntries(outDir).size(), 6); // no temporary file left behind
    }

    // Ctrl+C or SIGTERM in the middle of a run: the picture being filtered is
    // dropped, the ones done stay, the summary says what was left undone,
    // the exit code is the shell's for the signal, and nothing partial or
    // temporary is left in the output folder.
    // The first Ctrl+C ends a run still reading its list from a terminal or
    // a pipe that has not ended, with its summary.
    void anInterruptionEndsTheReadingOfAList()
    {
        QTemporaryDir work;
        QProcess program;
        startInterruptible(program, { "--files-from", "-", "-o", QDir(work.path()).filePath(QStringLiteral("out")) });
        QVERIFY(program.waitForStarted());
        const QDir folder(work.path());
        for (const char* name : { "a.png", "b.png" })
            QVERIFY(writePicture(folder.filePath(QLatin1String(name)), QSize(8, 6), 5));
        // ...and the list goes on, for all the program knows.
        program.write((folder.filePath(QStringLiteral("a.png")) + QLatin1Char('\n')
                          + folder.filePath(QStringLiteral("b.png")) + QLatin1Char('\n')).toLocal8Bit());
#ifdef Q_OS_WIN
        // Long enough for a Windows program (under Wine, slower) to start and
        // take over Ctrl+C, which otherwise ends it at once.
        QTest::qWait(2000);
        const QString notSent = interrupt(program, QStringLiteral("Ctrl+C"));
#else
        QTest::qWait(300);
        const QString notSent = interrupt(program, QStringLiteral("SIGINT"));
#endif
        QVERIFY2(notSent.isEmpty(), qPrintable(notSent));
        QVERIFY2(program.waitForFinished(20000), "the first Ctrl+C did not end the run");
        QCOMPARE(program.exitCode(), 130);
        const QString printed = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(printed.trimmed().endsWith(QStringLiteral("0 filtered, 0 failed, 2 left undone (interrupted)")),
            qPrintable(printed));
    }

    void anInterruptedRunEndsCleanly_data()
    {
        QTest::addColumn<QString>("how"); // as interrupt() takes it
        QTest::addColumn<int>("exitCode");
#ifdef Q_OS_WIN
        QTest::newRow("Ctrl+C in its console") << "Ctrl+C" << 130;
        QTest::newRow("Ctrl+Break in its console") << "Ctrl+Break" << 130;
#else
        QTest::newRow("SIGINT (Ctrl+C)") << "SIGINT" << 130;
        QTest::newRow("SIGTERM (scancel)") << "SIGTERM" << 143;
#endif
    }
    void anInterruptedRunEndsCleanly()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        QTemporaryDir work;
        const QDir folder(work.path());
        // Enough work that the run is still filtering when the signal comes.
        constexpr int count = 8;
        QStringList inputs;
        for (int i = 0; i < count; ++i) {
            inputs << folder.filePath(QStringLiteral("picture%1.png").arg(i));
            QVERIFY(writePicture(inputs.last(), QSize(2400, 1800), 60 + i));
        }
        const QString outDir = folder.filePath(QStringLiteral("out"));
        QProcess program;
        startInterruptible(program, QStringList { "--jobs", "1", "-o", outDir } + inputs);
        QVERIFY(program.waitForStarted());
        // Once the first picture is written the second is being filtered.
        QByteArray printed;
        while (!printed.contains(" -> ") && program.state() == QProcess::Running) {
            program.waitForReadyRead(1000);
            printed += program.readAllStandardError();
        }
        QVERIFY2(printed.contains(" -> "), printed.constData());
        const QString notSent = interrupt(program, how);
#ifdef Q_OS_WIN
        // Wine's console server passes on Ctrl+C only: it refuses Ctrl+Break.
        if (!notSent.isEmpty() && how == QLatin1String("Ctrl+Break") && underWine()) {
            program.kill();
            program.waitForFinished();
            QSKIP(qPrintable(QStringLiteral("Wine sends no Ctrl+Break to a console: ") + notSent));
        }
#endif
        QVERIFY2(notSent.isEmpty(), qPrintable(notSent));
        QVERIFY(program.waitForFinished(120000));
        printed += program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);

        const QStringList lines = QString::fromLocal8Bit(printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        static const QRegularExpression summary(
            QStringLiteral("^(\\d+) filtered, 0 failed, (\\d+) left undone \\(interrupted\\)$"));
        const QRegularExpressionMatch match = summary.match(lines.last());
        QVERIFY2(match.hasMatch(), qPrintable(lines.join('\n')));
        const int filtered = match.captured(1).toInt(), undone = match.captured(2).toInt();
        QCOMPARE(filtered + undone, count);
        QVERIFY(filtered >= 1 && undone >= 1);

        // Exactly the outputs reported, each whole: what the window saves.
        const QStringList outputs = folderEntries(outDir);
        QCOMPARE(outputs.size(), filtered);
        for (const QString& name : outputs) {
            QVERIFY2(QRegularExpression(QStringLiteral("^picture\\d\\.png$")).match(name).hasMatch(), qPrintable(name));
            const QString expected = folder.filePath(QStringLiteral("expected-") + name);
            QVERIFY(windowSaves(folder.filePath(name), expected, filterParameters()));
            QCOMPARE(readFile(QDir(outDir).filePath(name)), readFile(expected));
        }
    }

    // A task of a split batch looks at the disk only for its own share: the
    // other inputs are never so much as looked up (checked in the system
    // calls the program makes, where strace is installed).
    void aShardLooksOnlyAtItsOwnFiles()
    {
#ifndef Q_OS_LINUX
        QSKIP("traced with strace");
#else
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        QTemporaryDir work;
        const QDir folder(work.path());
        QStringList listed;
        for (int i = 0; i < 40; ++i)
            listed << folder.filePath(QStringLiteral("in/picture%1.png").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("list.txt")), listed.join(QLatin1Char('\n')).toUtf8()));
        const QString trace = folder.filePath(QStringLiteral("trace.txt"));
        QProcess program;
        program.start(strace, { "-f", "-qq", "-e", "trace=%file", "-o", trace, QStringLiteral(MOXEL_BATCH_PROGRAM),
                                  "--shard", "3/8", "--files-from", folder.filePath(QStringLiteral("list.txt")),
                                  "-o", folder.filePath(QStringLiteral("out")) });
        QVERIFY(program.waitForFinished(120000));
        const QString calls = QString::fromLocal8Bit(readFile(trace));
        QVERIFY2(calls.contains(listed[3]), "the trace shows none of the task's own files");
        for (int i = 0; i < listed.size(); ++i)
            if (i % 8 != 3)
                QVERIFY2(!calls.contains(listed[i] + QLatin1Char('"')), qPrintable(listed[i]));
#endif
    }

    // What a run killed between writing and renaming left in the output
    // folder is removed by the next run there, and said so; a task of a
    // split batch other than the first leaves it to the first.
    void aRerunRemovesWhatAKilledRunLeft_data()
    {
        QTest::addColumn<QString>("shard");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a single run") << "0/1" << true;
        QTest::newRow("the first task of four") << "0/4" << true;
        QTest::newRow("the second task of four") << "1/4" << false;
    }
    void aRerunRemovesWhatAKilledRunLeft()
    {
        QFETCH(QString, shard);
        QFETCH(bool, removed);
        QTemporaryDir work;
        const QDir folder(work.path());
        const QString input = folder.filePath(QStringLiteral("photo.png"));
        QVERIFY(writePicture(input, QSize(8, 8), 70));
        QVERIFY(folder.mkdir(QStringLiteral("out")));
        // A killed run's file: named by a program of this machine that has ended.
        QProcess ended;
        ended.start(QStringLiteral(MOXEL_BATCH_PROGRAM), { "--version" });
        QVERIFY(ended.waitForStarted());
        const qint64 pid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString ours = QFileInfo(temporaryOutputName(QFileInfo(folder.filePath(QStringLiteral("out/a.png"))))).fileName();
        const QString leftover = QStringLiteral(".moxelfilter-%1%2%3.png")
                                     .arg(ours.mid(13, 8))
                                     .arg(pid, 8, 16, QLatin1Char('0'))
                                     .arg(ours.mid(29, 16));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("out/") + leftover), "a whole picture, never renamed"));
        QFile old(folder.filePath(QStringLiteral("out/") + leftover));
        QVERIFY(old.open(QIODevice::ReadWrite)
            && old.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
        old.close();

        const batchRun run
            = runBatch({ "--shard", shard, "--skip-existing", "-o", folder.filePath(QStringLiteral("out")), input });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QFileInfo::exists(folder.filePath(QStringLiteral("out/") + leftover)), !removed);
        QCOMPARE(run.errorLines.contains(QStringLiteral("removed 1 temporary file(s) that a stopped run left in %1")
                                             .arg(shown(folder.filePath(QStringLiteral("out"))))),
            removed);
    }

    // Split into shards, the batch writes exactly the files of a single run,
    // each once, and reports each refusal once, whatever order each task is
    // given the inputs in and however they are given.
    void shardsWriteWhatOneRunWrites()
    {
        QTemporaryDir work;
        const QDir folder(work.path());
        QVERIFY(folder.mkdir(QStringLiteral("a")) && folder.mkdir(QStringLiteral("b")));
        QStringList inputs;
        for (int i = 0; i < 7; ++i) {
            inputs << folder.filePath(
                QStringLiteral("%1/picture%2.%3").arg(i % 2 ? "a" : "b").arg(i).arg(i % 3 ? "png" : "jpg"));
            QVERIFY(writePicture(inputs.last(), QSize(10 + i, 9), 40 + i));
        }
        // Two more that want names already taken (b/picture1 and
        // a/picture2), which every task names alike, and one that fails.
        inputs << folder.filePath(QStringLiteral("b/picture1.png"))
               << folder.filePath(QStringLiteral("a/picture2.jpg"))
               << folder.filePath(QStringLiteral("b/broken.png"));
        QVERIFY(writePicture(inputs[7], QSize(8, 8), 50));
        QVERIFY(writePicture(inputs[8], QSize(8, 8), 51));
        QVERIFY(writeFile(inputs[9], "no picture"));

        const batchRun single = runBatch(QStringList { "-o", folder.filePath(QStringLiteral("single")) } + inputs);
        QCOMPARE(single.exitCode, 1);
        QCOMPARE(single.errorLines.last(), QStringLiteral("9 filtered, 1 failed"));

        constexpr int shards = 3;
        std::mt19937 shuffle(7);
        QStringList written;
        QStringList failures;
        int filtered = 0;
        for (int k = 0; k < shards; ++k) {
            QStringList order = inputs;
            std::shuffle(order.begin(), order.end(), shuffle);
            // Some paths as arguments, the others through standard input.
            const QStringList named = order.mid(0, 3);
            const QByteArray list = order.mid(3).join(QLatin1Char('\n')).toUtf8();
            const batchRun task = runBatch(QStringList { "--shard", QStringLiteral("%1/%2").arg(k).arg(shards),
                                               "--files-from", "-", "-o", folder.filePath(QStringLiteral("split")) }
                    + named,
                runAs::testUser, list);
            for (const QString& line : task.errorLines) {
                if (line.contains(QLatin1String(" -> ")))
                    written << line.section(QLatin1String(" -> "), 1);
                else if (line.contains(QLatin1String(": ")))
                    failures << line;
            }
            filtered += task.errorLines.last().section(QLatin1Char(' '), 0, 0).toInt();
        }
        QCOMPARE(filtered, 9);
        QCOMPARE(written.size(), 9);
        QCOMPARE(QSet<QString>(written.begin(), written.end()).size(), 9);
        failures.replaceInStrings(shown(QStringLiteral("/split/")), shown(QStringLiteral("/single/")));
        failures.sort();
        QStringList singleFailures = single.errorLines.filter(QRegularExpression(QStringLiteral("^[^\\[].*: ")));
        QCOMPARE(singleFailures.size(), 1);
        singleFailures.sort();
        QCOMPARE(failures, singleFailures);
        const QStringList names = folderEntries(folder.filePath(QStringLiteral("single")));
        QCOMPARE(folderEntries(folder.filePath(QStringLiteral("split"))), names);
        for (const QString& name : names)
            QCOMPARE(readFile(folder.filePath(QStringLiteral("split/") + name)),
                readFile(folder.filePath(QStringLiteral("single/") + name)));
    }

    // Files of different sizes finish in a different order with more jobs;
    // every output must still be the same, byte for byte.
    void jobCountDoesNotChangeTheOutput()
    {
        QTemporaryDir work;
        QDir folder(work.path());
        QStringList inputs;
        const QList<QSize> sizes { { 160, 120 }, { 13, 7 }, { 90, 200 }, { 41, 41 }, { 120, 33 }, { 2, 2 } };
        for (int i = 0; i < sizes.size(); ++i) {
            inputs << folder.filePath(QStringLiteral("picture%1.%2").arg(i).arg(i % 2 ? "jpg" : "png"));
            QVERIFY(writePicture(inputs.last(), sizes[i], 20 + i));
        }
        const QStringList options { "--distance", "7", "--color", "41", "--levels", "6" };
        QCOMPARE(runBatch(options + QStringList { "--jobs", "1", "-o", folder.filePath("one") } + inputs).exitCode, 0);
        QCOMPARE(
            runBatch(options + QStringList { "--jobs", "3", "-o", folder.filePath("three") } + inputs).exitCode, 0);
        for (int i = 0; i < sizes.size(); ++i) {
            const QString name = QStringLiteral("picture%1.png").arg(i);
            const QByteArray one = readFile(folder.filePath(QStringLiteral("one/") + name));
            QVERIFY2(!one.isEmpty(), qPrintable(name));
            QCOMPARE(readFile(folder.filePath(QStringLiteral("three/") + name)), one);
        }
    }

    // The terminal bar: counts, clock, estimate, and never wider than asked.
    void progressBarLine_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("line");
        QTest::newRow("start: nothing to estimate from") << 0 << 4 << 0.0 << qint64(400) << qint64(-1) << "a.jpg" << 80
                                                         << "[--------------------] 0/4  0:00 elapsed, ? left  a.jpg";
        QTest::newRow("one file of four, half the pixels")
            << 1 << 4 << 0.5 << qint64(10500) << qint64(10500) << "c.jpg" << 80
            << "[##########----------] 1/4  0:10 elapsed, 0:10 left  c.jpg";
        QTest::newRow("an hour left") << 1 << 13 << 0.077 << qint64(330000) << qint64(3960000) << "b.png" << 80
                                      << "[#-------------------] 1/13  5:30 elapsed, 1:06:00 left  b.png";
        QTest::newRow("done") << 3 << 3 << 1.0 << qint64(61000) << qint64(0) << "" << 80
                              << "[####################] 3/3  1:01 elapsed, 0:00 left";
        QTest::newRow("narrow terminal cuts the end")
            << 1 << 2 << 0.5 << qint64(0) << qint64(-1) << "long-name.png" << 30 << "[##########----------] 1/2  0:";
    }
    void progressBarLine()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(double, fraction);
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, leftMs);
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(QString, line);
        QCOMPARE(::progressBarLine(done, total, fraction, elapsedMs, leftMs, file, width), line);
    }

    // The time left goes by pixels: a large picture still running weighs
    // what it holds, and files not started yet weigh the mean of those started.
    void timeLeft_data()
    {
        QTest::addColumn<double>("pixelsDone");
        QTest::addColumn<double>("pixelsRunning");
        QTest::addColumn<double>("pixelsStarted");
        QTest::addColumn<int>("filesStarted");
        QTest::addColumn<int>("filesWaiting");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("leftMs");
        QTest::newRow("nothing finished yet") << 0.0 << 4e6 << 4e6 << 1 << 3 << qint64(5000) << qint64(-1);
        QTest::newRow("equal pictures, half done") << 2e6 << 0.0 << 2e6 << 2 << 2 << qint64(10000) << qint64(10000);
        QTest::newRow("a 40-megapixel picture still running after four of 1")
            << 4e6 << 40e6 << 44e6 << 5 << 0 << qint64(4000) << qint64(40000);
        QTest::newRow("waiting files at the mean of those started")
            << 2e6 << 10e6 << 12e6 << 3 << 3 << qint64(2000) << qint64(22000);
        QTest::newRow("all done") << 5e6 << 0.0 << 5e6 << 5 << 0 << qint64(9000) << qint64(0);
        QTest::newRow("every file refused before it started") << 0.0 << 0.0 << 0.0 << 0 << 0 << qint64(10) << qint64(0);
    }
    void timeLeft()
    {
        QFETCH(double, pixelsDone);
        QFETCH(double, pixelsRunning);
        QFETCH(double, pixelsStarted);
        QFETCH(int, filesStarted);
        QFETCH(int, filesWaiting);
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, leftMs);
        const batchProgress progress { pixelsDone, pixelsRunning, pixelsStarted, filesStarted, filesWaiting };
        QCOMPARE(timeLeftMs(progress, elapsedMs), leftMs);
    }

    // One large picture filtered after two small ones that ran side by side:
    // its pace is half theirs, which alone would make the estimate climb.
    // Counting its progress as it goes and holding the estimate between
    // starts, the time left shown never rises until the next picture starts.
    void timeLeftNeverRisesWhileOnePictureIsFiltered()
    {
        batchProgress work { 2e6, 0, 2e6, 2, 1 };
        steadyTimeLeft shown;
        qint64 elapsed = 1000; // the two small ones, together, in a second
        QCOMPARE(shown.shown(timeLeftMs(work, elapsed), false), 500);
        // The large one starts: 40 megapixels at 1 megapixel a second.
        work = { 2e6, 40e6, 42e6, 3, 0 };
        qint64 last = shown.shown(timeLeftMs(work, elapsed), true);
        QVERIFY(last > 0);
        for (int second = 1; second <= 40; ++second) {
            work.pixelsDone += 1e6;
            work.pixelsRunning -= 1e6;
            elapsed += 1000;
            const qint64 now = shown.shown(timeLeftMs(work, elapsed), false);
            QVERIFY2(now <= last, qPrintable(QStringLiteral("second %1: %2 after %3").arg(second).arg(now).arg(last)));
            last = now;
        }
        QCOMPARE(last, 0);
        // A new picture may move the estimate up: its real size replaces the guess.
        QCOMPARE(shown.shown(9000, true), 9000);
    }

    // The bar fills as the running picture advances, not only when it ends.
    void barFillsWhileAPictureIsFiltered()
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
        QVERIFY(stream);
        progressReporter reporter(stream.get(), progressReporter::style::bar, 1);
        reporter.started(QStringLiteral("large.png"), 40000000);
        reporter.advanced(QStringLiteral("large.png"), 0.5);
        reporter.advanced(QStringLiteral("large.png"), 0.25); // late, from another thread: ignored
        reporter.tick();
        const QString written = writtenTo(stream.get());
        QVERIFY2(written.section(QLatin1Char('\r'), -1).startsWith(QStringLiteral("[##########----------] 0/1")),
            qPrintable(written));
    }

    // The reporter weighs what it is told: after a 1-megapixel file, a
    // 40-megapixel one leaves the bar almost empty, not half full.
    void barFillsByPixels()
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
        QVERIFY(stream);
        progressReporter reporter(stream.get(), progressReporter::style::bar, 2);
        reporter.started(QStringLiteral("small.png"), 1000000);
        reporter.finished(QStringLiteral("small.png"), QStringLiteral("out/small.png"), std::nullopt);
        reporter.started(QStringLiteral("large.png"), 40000000);
        const QString written = writtenTo(stream.get());
        QVERIFY2(written.section(QLatin1Char('\r'), -1).startsWith(QStringLiteral("[--------------------] 1/2")),
            qPrintable(written));
    }

    // A library's warning while a picture is read is a line of its own that
    // names the file, once, and the picture still goes through.
    void libraryWarningsNameTheFile_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one job") << 1;
        QTest::newRow("two jobs") << 2;
    }
    void libraryWarningsNameTheFile()
    {
        QFETCH(int, jobs);
        QTemporaryDir work;
        const QStringList inputs = picturesWithOneWarning(work);
        const QString warning = shown(inputs[1]) + QStringLiteral(": libpng warning: tEXt: CRC error");
        const batchRun run = runBatch(
            QStringList { "--jobs", QString::number(jobs), "-o", work.filePath(QStringLiteral("out")) } + inputs);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.count(warning), 1);
        QCOMPARE(run.errorLines.size(), 1 + 3 + 1);
        QCOMPARE(run.errorLines.last(), QStringLiteral("3 filtered, 0 failed"));
    }

    // On a terminal the warning clears the bar, stands on a line of its own
    // and the bar is drawn again below it.
    void libraryWarningsStandAboveTheBar()
    {
        QTemporaryDir work;
        const QStringList inputs = picturesWithOneWarning(work);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
        QVERIFY(stream);
        batchOptions options;
        options.jobs = 2;
        options.outputDirectory = work.filePath(QStringLiteral("out"));
        options.inputFiles = inputs;
        QBuffer noInput;
        noInput.open(QIODevice::ReadOnly);
        const batchWork plan = prepareBatch(options, noInput);
        QVERIFY(plan.problem.isEmpty());
        progressReporter reporter(stream.get(), progressReporter::style::bar, int(plan.files.size()));
        {
            const qtMessageRoute route(reporter);
            QCOMPARE(::runBatch(plan, options, reporter), 0);
        }
        const QStringList lines = writtenTo(stream.get()).split(QLatin1Char('\n'));
        const QString warning = shown(inputs[1]) + QStringLiteral(": libpng warning: tEXt: CRC error");
        // What stays on screen of each line is what follows its last "clear line".
        const auto onScreen = [](const QString& line) { return line.section(QStringLiteral("\r\x1b[K"), -1); };
        QStringList shownLines;
        for (const QString& line : lines)
            shownLines << onScreen(line);
        QCOMPARE(shownLines.count(warning), 1);
        const qsizetype at = shownLines.indexOf(warning);
        QVERIFY2(lines[at + 1].startsWith(QStringLiteral("\r[")), qPrintable(lines[at + 1]));
        QCOMPARE(shownLines.last(), QString());
        QCOMPARE(shownLines[shownLines.size() - 2], QStringLiteral("3 filtered, 0 failed"));
    }
};

QTEST_GUILESS_MAIN(tst_batch)
#include "tst_batch.moc"
