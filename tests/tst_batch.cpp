#include "filterParameters.h"
#include "hostileFiles.h"
#include "moxelFilter.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "progressReporter.h"
#include "syntheticPhoto.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(filterParameters)

namespace {

struct batchRun {
    int exitCode = -1; // also when it did not end by itself in time
    QStringList errorLines; // stderr, split into lines
};

// Runs the built program as a user would, with no display and no platform
// plugin named: the batch tool must need neither. Killed after `limitMs`.
batchRun runBatch(const QStringList& arguments, int limitMs = 300000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MOXEL_BATCH_PROGRAM), arguments);
    if (!program.waitForFinished(limitMs) || program.exitStatus() != QProcess::NormalExit)
        return {};
    return { program.exitCode(),
        QString::fromLocal8Bit(program.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) };
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writePicture(const QString& path, QSize size, unsigned seed)
{
    return syntheticPhoto(size.width(), size.height(), seed).save(path);
}

// What the window writes when it opens `input` and saves to `output` with `p`.
bool windowSaves(const QString& input, const QString& output, const filterParameters& p)
{
    moxelFilter filter(p);
    filter.setImage(readPicture(input));
    return filter.saveImage(output);
}

bool hasLineStartingWith(const QStringList& lines, const QString& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); });
}

} // namespace

class tst_batch : public QObject {
    Q_OBJECT

private slots:
    // A saved PNG carries the dots per inch of the process that made the
    // image: the window's screen, Qt's 100 for a program without one, and 96
    // under QtTest. Back to Qt's own default here, so that the files this test
    // writes as the window would must equal the batch's byte for byte.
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
        QTest::newRow("png, defaults, width padded")
            << "photo.png" << QSize(37, 23) << QStringList() << filterParameters() << "photo.png";
        QTest::newRow("jpeg, every number set")
            << "photo.jpg" << QSize(64, 41)
            << QStringList { "--distance", "5", "--color", "61", "--threshold", "40", "--levels", "4" }
            << filterParameters { 5, 61, 40, true, 4 } << "photo.png";
        QTest::newRow("bmp to bmp, no quantization")
            << "photo.BMP" << QSize(30, 30)
            << QStringList { "--no-quantize", "--format", "bmp", "--distance", "25", "--color", "149" }
            << filterParameters { 25, 149, 80, false, 12 } << "photo.bmp";
        QTest::newRow("two dots in the name") << "holiday.2024.png" << QSize(9, 7) << QStringList { "--levels", "2" }
                                              << filterParameters { 9, 30, 80, true, 2 } << "holiday.2024.png";
    }
    void writesWhatTheWindowSaves()
    {
        QFETCH(QString, inputName);
        QFETCH(QSize, size);
        QFETCH(QStringList, options);
        QFETCH(filterParameters, parameters);
        QFETCH(QString, outputName);
        QTemporaryDir work;
        const QString input = work.filePath(inputName);
        QVERIFY(writePicture(input, size, 3));
        const QString expected = work.filePath(QStringLiteral("window-") + outputName);
        QVERIFY(windowSaves(input, expected, parameters));

        const QString outDir = work.filePath(QStringLiteral("out"));
        const batchRun run = runBatch(options + QStringList { "-o", outDir, input });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.last(), QStringLiteral("1 filtered, 0 failed"));
        const QString output = QDir(outDir).filePath(outputName);
        QCOMPARE(fileBytes(output), fileBytes(expected));
        QCOMPARE(QImage(output).convertToFormat(QImage::Format_RGB888),
            QImage(expected).convertToFormat(QImage::Format_RGB888));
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
            hasLineStartingWith(run.errorLines, broken + QStringLiteral(": ")), qPrintable(run.errorLines.join('\n')));
        QVERIFY2(
            hasLineStartingWith(run.errorLines, missing + QStringLiteral(": ")), qPrintable(run.errorLines.join('\n')));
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
        QVERIFY(QFile::link(pictures.path(), pictures.filePath(QStringLiteral("link"))));
        const QString extension
            = options.contains(QStringLiteral("bmp")) ? QStringLiteral(".bmp") : QStringLiteral(".png");
        const QString input = pictures.filePath(QStringLiteral("photo") + extension);
        const QString other = pictures.filePath(QStringLiteral("other.jpg"));
        QVERIFY(writePicture(input, QSize(12, 8), 4));
        QVERIFY(writePicture(other, QSize(8, 12), 5));
        const QByteArray before = fileBytes(input);

        const batchRun run = runBatch(options + QStringList { "-o", pictures.filePath(outputFolder), input, other });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(fileBytes(input), before);
        QVERIFY2(
            hasLineStartingWith(run.errorLines, input + QStringLiteral(": ")), qPrintable(run.errorLines.join('\n')));
        QVERIFY(run.errorLines.filter(QStringLiteral("is an input file")).size() == 1);
        QVERIFY(QFileInfo::exists(pictures.filePath(QStringLiteral("other") + extension)));
        QCOMPARE(run.errorLines.last(), QStringLiteral("1 filtered, 1 failed"));
    }

    // One input's output may be another input: "a.jpg" would become "a.png".
    void neverWritesOverAnotherInput()
    {
        QTemporaryDir work;
        const QString jpeg = work.filePath(QStringLiteral("a.jpg"));
        const QString png = work.filePath(QStringLiteral("a.png"));
        QVERIFY(writePicture(jpeg, QSize(8, 8), 6));
        QVERIFY(writePicture(png, QSize(8, 8), 7));
        const QByteArray before = fileBytes(png);
        const batchRun run = runBatch({ "--overwrite", "-o", work.path(), jpeg, png });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(fileBytes(png), before);
        QCOMPARE(run.errorLines.last(), QStringLiteral("0 filtered, 2 failed"));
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
        const QByteArray before = fileBytes(output);

        QStringList arguments { "-o", work.filePath(QStringLiteral("out")), input };
        if (overwrite)
            arguments.prepend(QStringLiteral("--overwrite"));
        const batchRun run = runBatch(arguments);
        QCOMPARE(run.exitCode, overwrite ? 0 : 1);
        QCOMPARE(fileBytes(output), overwrite ? fileBytes(expected) : before);
        if (!overwrite)
            QCOMPARE(run.errorLines.first(),
                input + QStringLiteral(": ") + output + QStringLiteral(" exists (--overwrite replaces it)"));
    }

    // Two inputs with one name: the first named keeps the output, the later
    // one fails instead of silently replacing it.
    void sameNameTwice()
    {
        QTemporaryDir work;
        QDir folder(work.path());
        QVERIFY(folder.mkdir(QStringLiteral("a")) && folder.mkdir(QStringLiteral("b")));
        const QString first = folder.filePath(QStringLiteral("a/photo.png"));
        const QString second = folder.filePath(QStringLiteral("b/photo.jpg"));
        QVERIFY(writePicture(first, QSize(10, 10), 10));
        QVERIFY(writePicture(second, QSize(14, 6), 11));
        const QString expected = folder.filePath(QStringLiteral("expected.png"));
        QVERIFY(windowSaves(first, expected, filterParameters()));

        const QString outDir = folder.filePath(QStringLiteral("out"));
        const batchRun run = runBatch({ "--overwrite", "--jobs", "2", "-o", outDir, first, second });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(fileBytes(QDir(outDir).filePath(QStringLiteral("photo.png"))), fileBytes(expected));
        QVERIFY2(
            hasLineStartingWith(run.errorLines, second + QStringLiteral(": ")), qPrintable(run.errorLines.join('\n')));
        QCOMPARE(run.errorLines.last(), QStringLiteral("1 filtered, 1 failed"));
    }

    // Files that are no pictures or lie about their size, each named before a
    // good picture: refused promptly with a reason that says what the file
    // is, nothing of Qt's own on the terminal, and the good picture written.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason"); // @FILE stands for the file's path
        const QStringList none;
        QTest::newRow("named pipe whose writer never writes")
            << "pipe" << none << "It is a named pipe, not a picture file.";
        QTest::newRow("socket") << "socket" << none << "It is a socket, not a picture file.";
        QTest::newRow("/dev/zero") << "device" << none << "It is a device, not a picture file.";
        QTest::newRow("folder") << "folder" << none
                                << "It is a folder; to filter the pictures in it, give @FILE/*.jpg.";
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
        const bool special = kind == QLatin1String("pipe") || kind == QLatin1String("socket")
            || kind == QLatin1String("device");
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
        const QString good = work.filePath(QStringLiteral("good.png"));
        QVERIFY(writePicture(good, QSize(12, 9), 32));

        const QString outDir = work.filePath(QStringLiteral("out"));
        // Every row ends in well under a second; a hang is cut off and fails.
        const batchRun run = runBatch(options + QStringList { "--jobs", "1", "-o", outDir, hostile, good }, 30000);
        QVERIFY2(run.exitCode >= 0, "did not end by itself within 30 s");
        QCOMPARE(run.exitCode, 1);
        const QString goodOutput = QDir(outDir).filePath(QStringLiteral("good.png"));
        QCOMPARE(run.errorLines,
            QStringList({ hostile + QStringLiteral(": ") + reason.replace(QStringLiteral("@FILE"), hostile),
                QStringLiteral("[2/2] %1 -> %2").arg(good, goodOutput), QStringLiteral("1 filtered, 1 failed") }));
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

    // A folder that cannot be made fails every file, without a crash.
    void anOutputFolderThatCannotBeMade()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("photo.png"));
        QVERIFY(writePicture(input, QSize(8, 8), 13));
        const batchRun run = runBatch({ "-o", input + QStringLiteral("/out"), input });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errorLines.last(), QStringLiteral("0 filtered, 1 failed"));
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
            const QByteArray one = fileBytes(folder.filePath(QStringLiteral("one/") + name));
            QVERIFY2(!one.isEmpty(), qPrintable(name));
            QCOMPARE(fileBytes(folder.filePath(QStringLiteral("three/") + name)), one);
        }
    }

    // The terminal bar: counts, clock, estimate, and never wider than asked.
    void progressBarLine_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("line");
        QTest::newRow("start: nothing to estimate from")
            << 0 << 4 << "a.jpg" << qint64(400) << 80 << "[--------------------] 0/4  0:00 elapsed, ? left  a.jpg";
        QTest::newRow("half way") << 2 << 4 << "c.jpg" << qint64(10500) << 80
                                  << "[##########----------] 2/4  0:10 elapsed, 0:10 left  c.jpg";
        QTest::newRow("an hour left") << 1 << 13 << "b.png" << qint64(330000) << 80
                                      << "[#-------------------] 1/13  5:30 elapsed, 1:06:00 left  b.png";
        QTest::newRow("done") << 3 << 3 << "" << qint64(61000) << 80
                              << "[####################] 3/3  1:01 elapsed, 0:00 left";
        QTest::newRow("narrow terminal cuts the end")
            << 1 << 2 << "long-name.png" << qint64(0) << 30 << "[##########----------] 1/2  0:";
    }
    void progressBarLine()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, file);
        QFETCH(qint64, elapsedMs);
        QFETCH(int, width);
        QFETCH(QString, line);
        QCOMPARE(::progressBarLine(done, total, file, elapsedMs, width), line);
    }
};

QTEST_GUILESS_MAIN(tst_batch)
#include "tst_batch.moc"
