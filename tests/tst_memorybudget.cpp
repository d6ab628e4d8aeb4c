// How many pictures the batch tool starts at once: never more than memory
// allows, first come first served, and a picture too large for the budget
// still gets its turn alone.
#include "availableMemory.h"
#include "memoryBudget.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A thread that holds `bytes` of the budget from when it gets them until it
// is told to let go.
class holder {
public:
    holder(memoryBudget& budget, qint64 bytes)
        : thread_([this, &budget, bytes] {
            const memoryBudget::reservation reservation(budget, bytes);
            admitted = true;
            while (!letGo)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        })
    {
    }
    ~holder()
    {
        letGo = true;
        thread_.join();
    }

    std::atomic<bool> admitted = false;
    std::atomic<bool> letGo = false;

private:
    std::thread thread_;
};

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
        holder large(budget, 90);
        settle();
        holder small(budget, 10);
        settle();
        QVERIFY(!large.admitted);
        QVERIFY(!small.admitted);
        running.letGo = true;
        QTRY_VERIFY(large.admitted && small.admitted);
    }

    // Larger than the whole budget: it runs, alone.
    void aPictureLargerThanTheBudgetRunsAlone()
    {
        memoryBudget budget(100);
        holder small(budget, 10);
        QTRY_VERIFY(small.admitted);
        holder huge(budget, 500);
        settle();
        QVERIFY(!huge.admitted);
        small.letGo = true;
        QTRY_VERIFY(huge.admitted);
    }

    void noBudgetAdmitsEverything()
    {
        memoryBudget budget(0);
        holder first(budget, qint64(1) << 40);
        holder second(budget, qint64(1) << 40);
        QTRY_VERIFY(first.admitted && second.admitted);
    }

    // Whatever the system, the figure is a plausible amount of memory.
    void availableMemoryIsPlausible()
    {
        const qint64 available = availableMemoryBytes();
#ifdef Q_OS_LINUX
        QVERIFY2(available > (qint64(16) << 20), qPrintable(QString::number(available)));
#endif
        QVERIFY(available >= 0 && available < (qint64(1) << 50));
    }
};

QTEST_GUILESS_MAIN(tst_memorybudget)
#include "tst_memorybudget.moc"
