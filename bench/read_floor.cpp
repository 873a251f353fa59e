/*
 * Measures the bare cost of reading a journal. The file is read whole into a byte buffer, each
 * byte is decoded through the code-page table into a UTF-16 buffer of the same length, and the
 * offset of every ';', CR and LF is collected. Buffers come from large_pages.
 */
#include "read_floor.h"

#include <QByteArray>
#include <QFile>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cp1251.h"
#include "large_pages.h"

namespace journal_bench {

std::ptrdiff_t readFloorPass(const QString& path) {
    const std::array<char16_t, 256>& table = cp1251::decodeTable();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QByteArray bytes(file.size(), Qt::Uninitialized);
    large_pages::advise(bytes.data(), size_t(bytes.size()));
    if (file.read(bytes.data(), bytes.size()) != bytes.size())
        return -1;
    const size_t n = size_t(bytes.size());
    // Release needs the allocation's size, so the deleter captures n.
    const auto release = [n](char16_t* p) { large_pages::release(p, n * sizeof(char16_t)); };
    std::unique_ptr<char16_t, decltype(release)> text(
        static_cast<char16_t*>(large_pages::allocate(n * sizeof(char16_t))), release);
    std::vector<uint32_t, large_pages::Allocator<uint32_t>> ends;
    // A first guess of one field end per eight bytes; the vector grows past it.
    ends.reserve(n / 8);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = src[i];
        text.get()[i] = table[b];
        // A CR LF line end counts twice: a kvelta row of seven fields gives nine ends.
        if (b == ';' || b == '\r' || b == '\n')
            ends.push_back(uint32_t(i));
    }
    // the work must not be optimised away: the result depends on the text
    volatile char16_t sink = n > 0 ? text.get()[n - 1] : 0;
    (void)sink;
    return std::ptrdiff_t(ends.size());
}

std::ptrdiff_t readFloorPass(const QStringList& paths) {
    std::ptrdiff_t ends = 0;
    for (const QString& path : paths) {
        const std::ptrdiff_t found = readFloorPass(path);
        // Stops at the first unreadable file, dropping the counts gathered so far.
        if (found < 0)
            return -1;
        ends += found;
    }
    return ends;
}

}  // namespace journal_bench
