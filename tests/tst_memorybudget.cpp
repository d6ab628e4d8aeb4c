// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How many pictures the batch tool starts at once: never more than memory
// allows, first come first served, and a picture too large for the budget
// still gets its turn alone.
#include "availableMemory.h"
#include "controlGroupMemory.h"
#include "memoryBudget.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A thread that holds `bytes` of the budget from when it gets them until it
// is told to let go.
class holder {
public:
    // The lambda keeps a reference to `budget`, so the budget must outlive the holder. The tests
    // declare it first, which destroys it last, after the holders have joined their threads.
    holder(memoryBudget& budget, qint64 bytes)
        : thread_([this, &budget, bytes] {
            // Blocks here until the budget grants the bytes; they go back when the lambda returns
            // and `reservation` is destroyed. That is why `admitted` is set only afterwards.
            const memoryBudget::reservation reservation(budget, bytes);
            admitted = true;
            while (!letGo)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        })
    {
    }
    ~holder()
    {
        // Must come before join(), since the thread loops until it sees this flag. A holder still
        // waiting for its bytes looks at the flag only once admitted, so join() then also waits
        // for the budget to let it in.
        letGo = true;
        thread_.join();
    }

    // Both flags are shared between the test's thread and the holder's, hence atomic. `admitted`
    // stays true after the bytes are given back: it says the holder got its turn, not that it
    // still holds anything.
    std::atomic<bool> admitted = false;
    std::atomic<bool> letGo = false;

private:
    // Declared last so that both flags are initialised before the thread starts using them.
    std::thread thread_;
};

using fileTree = QMap<QString, QByteArray>; // path below the root -> content

} // namespace

// Lets fileTree be a column of test data. The macro has to stand at global scope, so the unnamed
// namespace is closed before it and reopened after.
Q_DECLARE_METATYPE(fileTree)

namespace {

// Stops at the first failure and returns false. An empty tree succeeds without creating anything,
// not even `root`.
bool makeTree(const QString& root, const fileTree& files)
{
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString path = root + QLatin1Char('/') + file.key();
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile out(path);
        // A short write counts as a failure too. `out` closes at the end of each pass, so the
        // content is on disk before anyone reads it.
        if (!out.open(QIODevice::WriteOnly) || out.write(file.value()) != file.value().size())
            return false;
    }
    return true;
}

constexpr qint64 MiB = 1 << 20;

// Long enough for a thread that could go ahead to have done so.
void settle() { QTest::qWait(100); }

} // namespace

class tst_memorybudget : public QObject {
    Q_OBJECT

private slots:
    void picturesWaitUntilTheirMemoryIsFree()
    {
        memoryBudget budget(100);
        holder first(budget, 60);
        QTRY_VERIFY(first.admitted);
        holder second(budget, 60);
        settle();
        QVERIFY(!second.admitted);
        // 60 and not 120: a waiting request is not counted as in use.
        QCOMPARE(budget.inUse(), 60);
        first.letGo = true;
        QTRY_VERIFY(second.admitted);
        QCOMPARE(budget.inUse(), 60);
    }

    void picturesThatFitRunTogether()
    {
        memoryBudget budget(100);
        holder first(budget, 40);
        holder second(budget, 50);
        QTRY_VERIFY(first.admitted && second.admitted);
        QCOMPARE(budget.inUse(), 90);
    }

    // A small picture that would fit does not overtake a large one already
    // waiting: the large one would otherwise wait as long as small ones come.
    void firstComeFirstServed()
    {
        memoryBudget budget(100);
        holder running(budget, 60);
        QTRY_VERIFY(running.admitted);
        // 60 + 90 is over 100, so this one waits. The settle() after it lets it join the queue
        // before `small` asks; without that, the two threads could arrive in either order.
        holder large(budget, 90);
        settle();
        holder small(budget, 10);
        settle();
        QVERIFY(!large.admitted);
        // 60 + 10 would fit; only the place in the queue holds it back.
        QVERIFY(!small.admitted);
        running.letGo = true;
        // 90 + 10 fills the budget exactly, so both may hold their bytes at once.
        QTRY_VERIFY(large.admitted && small.admitted);
    }

    // Larger than the whole budget: it runs, alone.
    void aPictureLargerThanTheBudgetRunsAlone()
    {
        memoryBudget budget(100);
        holder small(budget, 10);
        QTRY_VERIFY(small.admitted);
        // Even an empty budget could not cover 500, so it waits for the other 10 bytes to be
        // returned, not for enough room.
        holder huge(budget, 500);
        settle();
        QVERIFY(!huge.admitted);
        small.letGo = true;
        QTRY_VERIFY(huge.admitted);
    }

    void noBudgetAdmitsEverything()
    {
        // A budget of 0 means no limit, not no room: two requests of 2^40 bytes each are held
        // together.
        memoryBudget budget(0);
        holder first(budget, qint64(1) << 40);
        holder second(budget, qint64(1) << 40);
        QTRY_VERIFY(first.admitted && second.admitted);
    }

    // The room under the control groups' limits, read from trees laid out as
    // the kernel lays out /sys/fs/cgroup, with /proc/self/cgroup beside them.
    void controlGroupRoom_data()
    {
        QTest::addColumn<QByteArray>("membership");
        QTest::addColumn<fileTree>("tree");
        QTest::addColumn<qint64>("room");
        const QByteArray slurmStep = "0::/system.slice/slurmstepd.scope/job_42/step_0/user/task_0\n";
        const QString job = QStringLiteral("system.slice/slurmstepd.scope/job_42");
        // 1073741824 - 268435456 = 805306368 bytes, or 768 MiB. The groups below say "max" and so
        // set no limit of their own.
        QTest::newRow("v2: the job's limit, two levels above the task")
            << slurmStep
            << fileTree { { job + "/memory.max", "1073741824\n" }, { job + "/memory.current", "268435456\n" },
                   { job + "/step_0/memory.max", "max\n" }, { job + "/step_0/memory.current", "100\n" },
                   { job + "/step_0/user/task_0/memory.max", "max\n" },
                   { job + "/step_0/user/task_0/memory.current", "100\n" } }
            << 768 * MiB;
        // The job leaves 173741824 bytes, less than the step below it (2147483648) or the slice
        // above it (4294967296). Levels without memory files are passed over.
        QTest::newRow("v2: the smallest room wins, wherever it is")
            << slurmStep
            << fileTree { { job + "/memory.max", "1073741824" }, { job + "/memory.current", "900000000" },
                   { job + "/step_0/memory.max", "2147483648" }, { job + "/step_0/memory.current", "0" },
                   { "system.slice/memory.max", "4294967296" }, { "system.slice/memory.current", "0" } }
            << qint64(1073741824 - 900000000);
        QTest::newRow("v2: the process's own group") << QByteArray("0::/user.slice/app.scope\n")
                                                     << fileTree { { "user.slice/app.scope/memory.max", "536870912" },
                                                            { "user.slice/app.scope/memory.current", "0" } }
                                                     << 512 * MiB;
        QTest::newRow("v2: no limit anywhere")
            << slurmStep << fileTree { { job + "/memory.max", "max" }, { job + "/memory.current", "5" } }
            << noControlGroupLimit;
        // 1000 - 1200 is negative; the room is cut off at 0.
        QTest::newRow("v2: over the limit leaves no room")
            << QByteArray("0::/a\n") << fileTree { { "a/memory.max", "1000" }, { "a/memory.current", "1200" } }
            << qint64(0);
        QTest::newRow("v2: at the root, nothing to read") << QByteArray("0::/\n") << fileTree {} << noControlGroupLimit;
        // The path comes from the line naming the memory controller, and the files lie under
        // `memory/`. The job leaves 2147483648 - 1073741824 bytes, 1024 MiB; the huge limits of
        // the step and the root leave far more, so they do not decide.
        QTest::newRow("v1: the job's limit above the step")
            << QByteArray("12:pids:/slurm/uid_0/job_7/step_0\n"
                          "4:memory:/slurm/uid_0/job_7/step_0\n"
                          "1:name=systemd:/system.slice/slurmd.service\n")
            << fileTree { { "memory/slurm/uid_0/job_7/memory.limit_in_bytes", "2147483648" },
                   { "memory/slurm/uid_0/job_7/memory.usage_in_bytes", "1073741824" },
                   { "memory/slurm/uid_0/job_7/step_0/memory.limit_in_bytes", "9223372036854771712" },
                   { "memory/slurm/uid_0/job_7/step_0/memory.usage_in_bytes", "1000" },
                   { "memory/memory.limit_in_bytes", "9223372036854771712" },
                   { "memory/memory.usage_in_bytes", "5000000000" } }
            << 1024 * MiB;
        // Both lines name /job, but the v2 directory holds only cgroup.procs, so the answer has to
        // come from the v1 files.
        QTest::newRow("hybrid: memory on v1, the v2 line without memory files")
            << QByteArray("4:memory:/job\n0::/job\n")
            << fileTree { { "memory/job/memory.limit_in_bytes", "104857600" },
                   { "memory/job/memory.usage_in_bytes", "0" }, { "job/cgroup.procs", "1" } }
            << 100 * MiB;
        QTest::newRow("no membership file") << QByteArray() << fileTree {} << noControlGroupLimit;
    }
    void controlGroupRoom()
    {
        QFETCH(QByteArray, membership);
        QFETCH(fileTree, tree);
        QFETCH(qint64, room);
        QTemporaryDir work;
        const QString root = work.filePath(QStringLiteral("sys/fs/cgroup"));
        QVERIFY(makeTree(root, tree));
        // Needed for the rows with an empty tree, where makeTree() leaves no root directory
        // behind.
        QVERIFY(QDir().mkpath(root));
        const QString membershipFile = work.filePath(QStringLiteral("cgroup"));
        // An empty membership stands for a missing file: nothing is written, and the function gets
        // a path that does not exist.
        if (!membership.isEmpty())
            QVERIFY(makeTree(work.path(), { { QStringLiteral("cgroup"), membership } }));
        QCOMPARE(controlGroupRoomBytes(membershipFile, root), room);
    }

    // Whatever the system, the figure is a plausible amount of memory.
    void availableMemoryIsPlausible()
    {
        const qint64 available = availableMemoryBytes();
#ifdef Q_OS_LINUX
        QVERIFY2(available > (qint64(16) << 20), qPrintable(QString::number(available)));
#endif
        // 0 passes here, so systems other than Linux may report no figure; the upper bound is 2^50
        // bytes.
        QVERIFY(available >= 0 && available < (qint64(1) << 50));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_memorybudget)
#include "tst_memorybudget.moc"
