// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the batch tool puts a result in place: one rename that never replaces
// another writer's file, the outcome when an output appears while a picture
// is filtered, and the temporary files that killed runs leave behind.
#include "fileJob.h"
#include "noReplaceRename.h"
#include "outputWriter.h"
#include "pictureFiles.h"
#include "syntheticPhoto.h"
#include "temporaryOutputs.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(existingOutput)

namespace {

#ifdef Q_OS_UNIX
// Spins for about `steps` loop turns: a few nanoseconds each, to shift one
// racer against the other from round to round.
void spin(int steps)
{
    std::atomic<int> turns = 0;
    while (turns.fetch_add(1, std::memory_order_relaxed) < steps) { }
}
#endif

// Every entry of a folder, hidden ones included, by name.
QStringList folderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The id of a process that has just ended: no process has it now.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("-functions") });
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

bool setAge(const QString& path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

} // namespace

class tst_batchwrite : public QObject {
    Q_OBJECT

private slots:
#ifdef Q_OS_UNIX
    // Another program creates the output's name (open with O_EXCL, as a
    // careful writer does) while the tool renames its result to it: exactly
    // one of them gets the name, and the file under it is the winner's,
    // whole. Round after round, with the system's rename and with the
    // fallback for file systems that lack it.
    void racingWritersNeverReplaceEachOther_data()
    {
        QTest::addColumn<bool>("byLinking");
        QTest::newRow("rename that cannot replace") << false;
        QTest::newRow("link, then unlink") << true;
    }
    void racingWritersNeverReplaceEachOther()
    {
        QFETCH(bool, byLinking);
        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("photo.png"));
        const QString temporary = work.filePath(QStringLiteral(".moxelfilter-0.png"));
        const QByteArray targetName = QFile::encodeName(target);
        int toolWon = 0, rivalWon = 0;
        for (int round = 0; round < 1000; ++round) {
            QVERIFY(writeFile(temporary, "tool"));
            // Who starts first, and by how much, changes from round to round.
            const int shift = (round * 7919 % 4001 - 2000) * 10;
            std::atomic<bool> ready = false, go = false;
            bool rivalCreated = false;
            std::thread rival([&] {
                ready = true;
                while (!go)
                    std::this_thread::yield();
                spin(std::max(0, -shift));
                const int fd = open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    rivalCreated = write(fd, "rival", 5) == 5;
                    close(fd);
                }
            });
            while (!ready)
                std::this_thread::yield();
            go = true;
            spin(std::max(0, shift));
            const noReplaceRenameResult result
                = byLinking ? renameByLinking(temporary, target) : renameWithoutReplacing(temporary, target);
            rival.join();
            const bool renamed = result.what == noReplaceRenameResult::outcome::renamed;
            QVERIFY2(renamed != rivalCreated, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(result.reason)));
            QCOMPARE(readFile(target), renamed ? QByteArray("tool") : QByteArray("rival"));
            if (renamed) {
                ++toolWon;
                QVERIFY(!QFileInfo::exists(temporary));
            } else {
                ++rivalWon;
                QCOMPARE(int(result.what), int(noReplaceRenameResult::outcome::targetExists));
                QVERIFY(QFile::remove(temporary));
            }
            QVERIFY(QFile::remove(target));
        }
        qInfo("the tool got the name %d times, the rival %d times", toolWon, rivalWon);
    }
#endif

    // Two of the tool's own writers racing for one name: one writes it, the
    // other is told it exists and leaves nothing behind.
    void twoWritersOneName()
    {
        QTemporaryDir work;
        const QString output = work.filePath(QStringLiteral("photo.png"));
        for (int round = 0; round < 200; ++round) {
            writeResult results[2];
            std::atomic<int> ready = 0;
            const auto writer = [&](int which) {
                results[which] = writeOutput(output, false, [&](const QString& name, QString*) {
                    ++ready;
                    while (ready < 2)
                        std::this_thread::yield();
                    return writeFile(name, QByteArray(1, char('a' + which)));
                });
            };
            std::thread first(writer, 0), second(writer, 1);
            first.join();
            second.join();
            const int winners = (results[0].what == writeResult::outcome::written)
                + (results[1].what == writeResult::outcome::written);
            QCOMPARE(winners, 1);
            const int winner = results[0].what == writeResult::outcome::written ? 0 : 1;
            QCOMPARE(int(results[1 - winner].what), int(writeResult::outcome::outputExists));
            QCOMPARE(results[1 - winner].message, QDir::toNativeSeparators(output) + QStringLiteral(" exists (--overwrite replaces it)"));
            QCOMPARE(readFile(output), QByteArray(1, char('a' + winner)));
            QCOMPARE(folderEntries(work.path()), QStringList { "photo.png" });
            QVERIFY(QFile::remove(output));
        }
    }

    // An output that exists by the time the result is renamed (an older task
    // of the same Slurm array wrote it meanwhile) is a skip under
    // --skip-existing and a failure otherwise; --overwrite replaces it.
    // The file found there is never touched, and no temporary file stays.
    void outputThatAppearsWhileFiltering_data()
    {
        QTest::addColumn<existingOutput>("mode");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("kept");
        QTest::newRow("--skip-existing: skipped") << existingOutput::skip << int(fileOutcome::kind::skipped) << true;
        QTest::newRow("default: failed") << existingOutput::refuse << int(fileOutcome::kind::failed) << true;
        QTest::newRow("--overwrite: replaced") << existingOutput::replace << int(fileOutcome::kind::written) << false;
    }
    void outputThatAppearsWhileFiltering()
    {
        QFETCH(existingOutput, mode);
        QFETCH(int, outcome);
        QFETCH(bool, kept);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(syntheticPhoto(40, 30, 1).save(input));
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("out")));
        const QString output = work.filePath(QStringLiteral("out/photo.png"));
        fileJobSettings settings;
        settings.whenOutputExists = mode;
        passControl control;
        // The other writer's file appears once the picture is being filtered.
        control.progress = [&](double) {
            if (!QFileInfo::exists(output))
                writeFile(output, "other");
        };
        const fileOutcome result = filterPicture(input, output, settings, control);
        QCOMPARE(int(result.what), outcome);
        if (mode == existingOutput::refuse)
            QCOMPARE(result.reason, QDir::toNativeSeparators(output) + QStringLiteral(" exists (--overwrite replaces it)"));
        QCOMPARE(readFile(output) == "other", kept);
        QCOMPARE(folderEntries(work.filePath(QStringLiteral("out"))), QStringList { "photo.png" });
    }

    // A rerun removes what killed runs left, and only that: temporary files of
    // this machine whose process has ended, and those of other machines (or
    // of older versions, which named no owner) untouched for a while.
    void leftoverTemporaryFiles()
    {
        QTemporaryDir work;
        const QDir out(work.path());
        const QString ours = QFileInfo(temporaryOutputName(QFileInfo(out.filePath(QStringLiteral("a.png"))))).fileName();
        const QString machine = ours.mid(13, 8);
        const QString otherMachine = machine == QLatin1String("00000000") ? "00000001" : "00000000";
        const auto name = [](const QString& machineTag, qint64 pid, const char* rest) {
            return QStringLiteral(".moxelfilter-%1%2%3").arg(machineTag).arg(pid, 8, 16, QLatin1Char('0')).arg(rest);
        };
        const qint64 ended = endedProcessId();
        QVERIFY(ended > 0);
        const qint64 running = QCoreApplication::applicationPid();
        struct entry {
            QString name;
            int ageSeconds;
            bool removed;
        };
        const QList<entry> entries {
            { name(machine, ended, "0123456789abcdef.png"), 5, true }, // this machine, process gone
            { name(machine, ended, "0123456789abcdef.bmp.Ab12Cd"), 5, true }, // the writer's own, mid-write
            { name(machine, running, "0123456789abcdef.png"), 5, false }, // a process that runs
            { name(otherMachine, ended, "0123456789abcdef.png"), 3600, true }, // another machine, long untouched
            { name(otherMachine, ended, "0123456789abcdef.jpg"), 60, false }, // another machine, recent
            { QStringLiteral(".moxelfilter-0123456789abcdef.png"), 3600, true }, // no owner named, long untouched
            { QStringLiteral(".moxelfilter-0123456789abcdef.jpg"), 60, false }, // no owner named, recent
            { QStringLiteral(".moxelfilter-notes.txt"), 3600, false }, // not a temporary name
            { QStringLiteral("photo.png"), 3600, false },
        };
        for (const entry& e : entries) {
            QVERIFY(writeFile(out.filePath(e.name), "x"));
            QVERIFY(setAge(out.filePath(e.name), e.ageSeconds));
        }
#ifdef Q_OS_UNIX // a real link; on Windows QFile::link makes a shortcut file
        QVERIFY(QFile::link(out.filePath(QStringLiteral("photo.png")),
            out.filePath(name(machine, ended, "fedcba9876543210.png"))));
#endif

        QStringList expected;
        int removedCount = 0;
        for (const entry& e : entries) {
            if (e.removed)
                ++removedCount;
            else
                expected << e.name;
        }
#ifdef Q_OS_UNIX
        expected << name(machine, ended, "fedcba9876543210.png"); // a link is nobody's temporary file
#endif
        expected.sort();
        QCOMPARE(removeLeftoverTemporaries(out.path(), QDateTime::currentDateTime()), removedCount);
        QStringList left = folderEntries(out.path());
        left.sort();
        QCOMPARE(left, expected);
    }
};

QTEST_GUILESS_MAIN(tst_batchwrite)
#include "tst_batchwrite.moc"
