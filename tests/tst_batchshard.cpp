// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "inputList.h"
#include "outputPlan.h"
#include "progressReporter.h"
#include "shard.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Inputs from two folders, several of which want the same output name
// ("photo" three times, "b" twice); the files need not exist for naming.
const QStringList inputsWithCollisions {
    "pics/photo.jpg",
    "b.png",
    "z/b.jpg",
    "pics/x.png",
    "photo.png",
    "other/photo.bmp",
    "c.jpg",
    "d.jpg",
    "e.jpg",
    "f g.jpg",
    "pics/h.png",
    "i.jpg",
    "j.jpg",
};

QStringList sorted(QStringList paths)
{
    sortInputs(paths);
    return paths;
}

// What a task does before reading any picture: names from the whole list,
// then a look at the disk for its own share.
std::vector<plannedFile> planShare(
    const QStringList& inputs, const QDir& out, existingOutput existing, shardChoice shard = {})
{
    const QStringList all = sorted(inputs);
    std::vector<plannedFile> share = takeShard(planOutputs(all, out, QStringLiteral("png")), shard);
    checkOutputsOnDisk(share, all, existing);
    return share;
}

std::vector<plannedFile> plan(const QStringList& inputs, const QDir& out, existingOutput existing)
{
    return planShare(inputs, out, existing);
}

QString describe(const std::vector<plannedFile>& files)
{
    QStringList lines;
    for (const plannedFile& file : files)
        lines << file.input + QStringLiteral(" -> ") + file.output + QStringLiteral(" [") + file.refusal
                + (file.skipped ? QStringLiteral("skipped") : QString()) + QStringLiteral("]");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class tst_batchshard : public QObject {
    Q_OBJECT

private slots:
    // Over all K, the shards K/N hold every entry of the single run's plan
    // exactly once, with the same output and the same refusal, whatever
    // order each task was given the inputs in.
    void shardsPartitionTheSingleRunPlan_data()
    {
        QTest::addColumn<int>("count");
        for (int count : { 1, 2, 3, 4, 7, 13, 20 })
            QTest::addRow("N=%d", count) << count;
    }
    void shardsPartitionTheSingleRunPlan()
    {
        QFETCH(int, count);
        QTemporaryDir work;
        const QDir out(work.path());
        const std::vector<plannedFile> single = plan(inputsWithCollisions, out, existingOutput::refuse);
        QCOMPARE(single.size(), std::size_t(inputsWithCollisions.size()));

        std::mt19937 random { unsigned(count) };
        std::vector<plannedFile> gathered;
        for (int k = 0; k < count; ++k) {
            QStringList order = inputsWithCollisions;
            std::shuffle(order.begin(), order.end(), random);
            const std::vector<plannedFile> share = planShare(order, out, existingOutput::refuse, shardChoice { k, count });
            QVERIFY(share.size() <= single.size() / std::size_t(count) + 1);
            gathered.insert(gathered.end(), share.begin(), share.end());
        }
        const auto byInput = [](const plannedFile& a, const plannedFile& b) { return a.input < b.input; };
        std::vector<plannedFile> expected = single;
        std::sort(expected.begin(), expected.end(), byInput);
        std::sort(gathered.begin(), gathered.end(), byInput);
        QVERIFY2(gathered == expected, qPrintable(describe(gathered) + "\n---\n" + describe(expected)));
    }

    // The owner of a name is the first input giving it in the sorted list, in
    // every task; whether the owner's output exists yet (another task may
    // have written it, or not yet) changes nothing for the others.
    void nameCollisionsResolvedAsInOneRun()
    {
        QTemporaryDir work;
        const QDir out(work.path());
        const std::vector<plannedFile> before = plan(inputsWithCollisions, out, existingOutput::skip);
        QStringList refusals;
        for (const plannedFile& file : before)
            if (!file.refusal.isEmpty())
                refusals << file.input + QStringLiteral(": ") + file.refusal;
        // The reasons name the paths as the tool prints them: with the system's own separators.
        const auto shown = [](const QString& path) { return QDir::toNativeSeparators(path); };
        QCOMPARE(refusals,
            QStringList({
                "photo.png: " + shown(out.filePath("photo.png")) + " is already the output of " + shown("other/photo.bmp"),
                "pics/photo.jpg: " + shown(out.filePath("photo.png")) + " is already the output of "
                    + shown("other/photo.bmp"),
                "z/b.jpg: " + shown(out.filePath("b.png")) + " is already the output of b.png",
            }));

        // The owners' outputs appear, as when their task has run.
        for (const char* name : { "photo.png", "b.png" }) {
            QFile made(out.filePath(QLatin1String(name)));
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
        std::vector<plannedFile> after = plan(inputsWithCollisions, out, existingOutput::skip);
        for (plannedFile& file : after) {
            if (file.input == QLatin1String("other/photo.bmp") || file.input == QLatin1String("b.png")) {
                QVERIFY2(file.skipped, qPrintable(file.input));
                file.skipped = false;
            }
        }
        QVERIFY2(after == before, qPrintable(describe(after)));
    }

    // More tasks than inputs: the extra tasks get nothing (and exit 0).
    void moreShardsThanInputs()
    {
        const std::vector<int> three { 10, 11, 12 };
        QCOMPARE(takeShard(three, { 0, 5 }), std::vector<int> { 10 });
        QCOMPARE(takeShard(three, { 2, 5 }), std::vector<int> { 12 });
        QVERIFY(takeShard(three, { 3, 5 }).empty());
        QVERIFY(takeShard(three, { 4, 5 }).empty());
        QCOMPARE(takeShard(three, { 1, 2 }), std::vector<int> { 11 });
    }

    // Lists and named paths together, in an order no locale or shell changes.
    void gatherInputs_data()
    {
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("standardInput");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("bytes order: capitals, then small letters, then accents; digits one by one")
            << QStringList { "é.png", "b.png", "B.png", "a.png", "9.png", "10.png" } << QByteArray() << QByteArray()
            << QStringList { "10.png", "9.png", "B.png", "a.png", "b.png", "é.png" };
        QTest::newRow("blank lines and Windows line ends")
            << QStringList() << QByteArray("c.jpg\r\n\r\n\na b.jpg\r\n  lead.jpg\ntrail.jpg ") << QByteArray()
            << QStringList { "  lead.jpg", "a b.jpg", "c.jpg", "trail.jpg " };
        QTest::newRow("named, listed and piped, a path named twice once")
            << QStringList { "x.png", "shared.png" } << QByteArray("shared.png\nlisted.png\n")
            << QByteArray("piped.png\nx.png") << QStringList { "listed.png", "piped.png", "shared.png", "x.png" };
        QTest::newRow("UTF-8 names") << QStringList() << QByteArray("f\xc3\xb6to.jpg\n") << QByteArray()
                                     << QStringList { QString::fromUtf8("f\xc3\xb6to.jpg") };
        QTest::newRow("nothing") << QStringList() << QByteArray() << QByteArray() << QStringList();
    }
    void gatherInputs()
    {
        QFETCH(QStringList, named);
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, standardInput);
        QFETCH(QStringList, files);
        QTemporaryDir work;
        const QString listPath = work.filePath(QStringLiteral("list.txt"));
        QFile listFile(listPath);
        QVERIFY(listFile.open(QIODevice::WriteOnly) && listFile.write(list) == list.size());
        listFile.close();
        QBuffer input(&standardInput);
        QVERIFY(input.open(QIODevice::ReadOnly));

        const gatheredInputs gathered = ::gatherInputs(named, { listPath, QStringLiteral("-") }, input);
        QCOMPARE(gathered.problem, QString());
        QCOMPARE(gathered.files, files);

        std::mt19937 random(3);
        std::shuffle(named.begin(), named.end(), random);
        QVERIFY(input.seek(0));
        QCOMPARE(::gatherInputs(named, { QStringLiteral("-"), listPath }, input).files, files);
    }

    // Outputs that exist are skipped, in whichever shard they fall, and the
    // summary counts them.
    void skipExistingCounts()
    {
        QTemporaryDir work;
        const QDir out(work.path());
        const QStringList inputs { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg" };
        for (const char* name : { "b.png", "e.png" }) {
            QFile made(out.filePath(QLatin1String(name)));
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(out.filePath(QStringLiteral("nowhere")), out.filePath(QStringLiteral("c.png"))));

        int skipped = 0;
        for (int k = 0; k < 2; ++k)
            for (const plannedFile& file : planShare(inputs, out, existingOutput::skip, { k, 2 }))
                skipped += file.skipped ? 1 : 0;
        QCOMPARE(skipped, 3);

        std::FILE* stream = std::tmpfile();
        QVERIFY(stream);
        {
            progressReporter reporter(stream, progressReporter::style::lines, 5, true);
            for (const plannedFile& file : plan(inputs, out, existingOutput::skip)) {
                if (file.skipped)
                    reporter.skipped(file.input, file.output);
                else
                    reporter.finished(file.input, file.output, std::nullopt);
            }
            reporter.summary();
        }
        std::rewind(stream);
        QByteArray printed(4096, '\0');
        printed.resize(qsizetype(std::fread(printed.data(), 1, std::size_t(printed.size()), stream)));
        std::fclose(stream);
        const QList<QByteArray> lines = printed.trimmed().split('\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[1],
            "[2/5] b.jpg -> " + QDir::toNativeSeparators(out.filePath(QStringLiteral("b.png"))).toUtf8() + " exists, skipped");
        QCOMPARE(lines.last(), QByteArray("2 filtered, 3 skipped, 0 failed"));
    }
};

QTEST_GUILESS_MAIN(tst_batchshard)
#include "tst_batchshard.moc"
