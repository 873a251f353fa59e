// Large buffers: usable memory of every size, whole large pages for the big
// ones on Linux, and the system asked to back them with large pages.
#include <QFile>
#include <QTest>
#include <cstdint>
#include <cstring>
#include <vector>

#include "large_pages.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;

#ifdef __linux__
// The VmFlags of the mapping that holds address, from /proc/self/smaps; empty
// when not found.
QByteArray mappingFlags(const void* address) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
            bool okStart = false;
            bool okEnd = false;
            const std::uintptr_t start = line.left(dash).toULongLong(&okStart, 16);
            const std::uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
            if (okStart && okEnd) {
                inside = start <= at && at < end;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return line.mid(8).trimmed();
    }
    return {};
}

// Whether the kernel offers transparent large pages at all.
bool systemOffersLargePages() {
    return QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
}

// Whether the page that holds address is mapped in this process.
bool isMapped(const void* address) {
    const auto page = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(4095);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(page), 4096, &resident) == 0;
}

bool advisedForLargePages(const void* address) {
    return mappingFlags(address).split(' ').contains("hg");
}
#endif

}  // namespace

class TestLargePages : public QObject {
    Q_OBJECT

  private slots:
    void allocationsHoldTheirBytes_data();
    void allocationsHoldTheirBytes();
    void largeAllocationsAskForLargePages();
    void adviseMarksWholeLargePagesOnly();
    void scratchArraysGoBackToTheSystem();
    void vectorsGrowAndShrink();
};

void TestLargePages::allocationsHoldTheirBytes_data() {
    QTest::addColumn<qulonglong>("bytes");
    QTest::newRow("none") << 0ull;
    QTest::newRow("one") << 1ull;
    QTest::newRow("below the threshold") << qulonglong(large_pages::kThreshold - 1);
    QTest::newRow("the threshold") << qulonglong(large_pages::kThreshold);
    QTest::newRow("between large pages") << qulonglong(3 * kLargePage + 5);
}

void TestLargePages::allocationsHoldTheirBytes() {
    QFETCH(qulonglong, bytes);
    auto* data = static_cast<unsigned char*>(large_pages::allocate(bytes));
    QVERIFY(data);
    QCOMPARE(reinterpret_cast<std::uintptr_t>(data) % alignof(std::max_align_t), 0u);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (data[i] != static_cast<unsigned char>(i * 7))
            QFAIL(qPrintable(QStringLiteral("byte %1 lost").arg(i)));
    }
    large_pages::release(data, bytes);
}

void TestLargePages::largeAllocationsAskForLargePages() {
#ifndef __linux__
    QSKIP("large pages are asked for on Linux only");
#else
    if (!systemOffersLargePages())
        QSKIP("this kernel offers no large pages");
    const std::size_t bytes = 5 * kLargePage + 123;
    void* data = large_pages::allocate(bytes);
    QCOMPARE(reinterpret_cast<std::uintptr_t>(data) % kLargePage, 0u);
    QVERIFY2(advisedForLargePages(data), mappingFlags(data).constData());
    QVERIFY(advisedForLargePages(static_cast<char*>(data) + bytes - 1));
    large_pages::release(data, bytes);

    void* small = large_pages::allocate(4096);
    QVERIFY(!advisedForLargePages(small));
    large_pages::release(small, 4096);
#endif
}

void TestLargePages::adviseMarksWholeLargePagesOnly() {
#ifndef __linux__
    QSKIP("large pages are asked for on Linux only");
#else
    if (!systemOffersLargePages())
        QSKIP("this kernel offers no large pages");
    // a plain allocation that starts and ends inside large pages
    std::vector<char> buffer(8 * kLargePage);
    char* start = buffer.data() + 100;
    const std::size_t bytes = 6 * kLargePage;
    large_pages::advise(start, bytes);
    const auto first =
        (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
    QVERIFY(advisedForLargePages(reinterpret_cast<void*>(first)));
    QVERIFY(!advisedForLargePages(start));
    QVERIFY(!advisedForLargePages(start + bytes - 1));
    // a range smaller than the threshold is left alone
    char* other = buffer.data() + 7 * kLargePage;
    large_pages::advise(other, large_pages::kThreshold - 1);
    QVERIFY(!advisedForLargePages(other + 10));
#endif
}

void TestLargePages::scratchArraysGoBackToTheSystem() {
#ifndef __linux__
    QSKIP("the release unmaps on Linux only");
#else
    // scratch arrays of a sort, taken and given back again and again, the
    // larger first: none of it may stay with the process once released
    for (int round = 0; round < 4; ++round) {
        const std::size_t bytes = std::size_t(24 - 5 * round) << 20;
        unsigned char* data = nullptr;
        {
            large_pages::Array<unsigned char> scratch(bytes);
            data = scratch.get();
            std::memset(data, round + 1, bytes);
            QVERIFY(isMapped(data) && isMapped(data + bytes - 1));
            QVERIFY(advisedForLargePages(data) || !systemOffersLargePages());
        }
        QVERIFY2(!isMapped(data) && !isMapped(data + bytes - 1),
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
    // below the threshold a scratch array is a plain allocation
    large_pages::Array<unsigned char> small(4096);
    small[4095] = 1;
    QCOMPARE(small[4095], 1);
#endif
}

void TestLargePages::vectorsGrowAndShrink() {
    std::vector<uint64_t, large_pages::Allocator<uint64_t>> values;
    for (uint64_t i = 0; i < 600'000; ++i)  // past the threshold several times over
        values.push_back(i * i);
    for (uint64_t i = 0; i < values.size(); i += 9'999)
        QCOMPARE(values[i], i * i);
    values.resize(10);
    values.shrink_to_fit();
    QCOMPARE(values.back(), 81u);
    std::vector<uint64_t, large_pages::Allocator<uint64_t>> copy = values;
    QVERIFY(copy == values);
}

QTEST_APPLESS_MAIN(TestLargePages)
#include "test_large_pages.moc"
