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

    // Inputs whose outputs would share a name all get one, told apart:
    // the first in the sorted list keeps the plain name, the others carry
    // their own extension where it differs from the first's, else a number;
    // a name another input has as its plain name is never taken from it.
    void sharedNamesAreToldApart_data()
    {
        QTest::addColumn<QStringList>("inputs"); // in the sorted order
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("a phone's photo and its copy")
            << QStringList { "IMG_0042.HEIC", "IMG_0042.JPG" } << QStringList { "IMG_0042.png", "IMG_0042-JPG.png" };
        QTest::newRow("one extension in two folders")
            << QStringList { "a/photo.jpg", "b/photo.jpg", "c/photo.jpg" }
            << QStringList { "photo.png", "photo-2.png", "photo-3.png" };
        QTest::newRow("extension and number")
            << QStringList { "a/photo.jpg", "b/photo.jpg", "b/photo.png" }
            << QStringList { "photo.png", "photo-2.png", "photo-png.png" };
        QTest::newRow("no extension")
            << QStringList { "a/photo.jpg", "b/photo" } << QStringList { "photo.png", "photo-2.png" };
        QTest::newRow("a plain name stays its input's")
            << QStringList { "IMG.HEIC", "IMG.JPG", "x/IMG-JPG.png" }
            << QStringList { "IMG.png", "IMG-2.png", "IMG-JPG.png" };
        QTest::newRow("a made name is not made twice")
            << QStringList { "a/p.jpg", "b/p.jpg", "c/p-2.png", "d/p.jpg" }
            << QStringList { "p.png", "p-3.png", "p-2.png", "p-4.png" };
        QTest::newRow("no clash, no change")
            << QStringList { "a.jpg", "b.jpg" } << QStringList { "a.png", "b.png" };
    }
    void sharedNamesAreToldApart()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, outputs);
        QCOMPARE(sorted(inputs), inputs);
        const QDir out(QStringLiteral("out"));
        QStringList names;
        for (const plannedFile& file : planOutputs(inputs, out, QStringLiteral("png"))) {
            QVERIFY2(file.refusal.isEmpty(), qPrintable(file.input + ": " + file.refusal));
            QCOMPARE(QFileInfo(file.output).path(), out.path());
            names << QFileInfo(file.output).fileName();
        }
        QCOMPARE(names, outputs);
    }

    // Every task of a split batch names every output as one run does, and
    // whether the outputs of other inputs exist yet (another task may have
    // written them, or not yet) changes nothing for the others.
    void sharedNamesAreTheSameInEveryTask()
    {
        QTemporaryDir work;
        const QDir out(work.path());
        const std::vector<plannedFile> before = plan(inputsWithCollisions, out, existingOutput::skip);
        QStringList names;
        for (const plannedFile& file : before) {
            QVERIFY2(file.refusal.isEmpty(), qPrintable(file.input + ": " + file.refusal));
            QVERIFY(!file.skipped);
            names << file.input + QStringLiteral(" -> ") + QFileInfo(file.output).fileName();
        }
        QCOMPARE(names,
            QStringList({ "b.png -> b.png", "c.jpg -> c.png", "d.jpg -> d.png", "e.jpg -> e.png", "f g.jpg -> f g.png",
                "i.jpg -> i.png", "j.jpg -> j.png", "other/photo.bmp -> photo.png", "photo.png -> photo-png.png",
                "pics/h.png -> h.png", "pics/photo.jpg -> photo-jpg.png", "pics/x.png -> x.png",
                "z/b.jpg -> b-jpg.png" }));

        // The first outputs appear, as when their task has run.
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
