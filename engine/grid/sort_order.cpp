#include "sort_order.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

#include "cp1251.h"
#include "large_pages.h"
#include "short_date.h"

namespace {

// The classes of the order, lowest first.
enum Class : uint8_t { kEmpty = 0, kNumber = 1, kDate = 2, kText = 3 };

// A cell's sort key within one column. primary orders cells of the same class:
// a number's value mapped to an unsigned integer of the same order, a date's
// day count, or a text's first eight characters as one-byte codes (a chunk).
// Texts with equal chunks are told apart by their next chunks or their full
// weights.
struct Key {
    uint64_t primary = 0;
    uint8_t cls = kEmpty;
};

// ---------------------------------------------------------------------------
// Text weights
//
// A character's weight is its case-folded code unit with ё taken as е, so
// Cyrillic words compare alphabetically (а..я are in order in Unicode) and
// letter case is ignored. Every code unit, and through the decode table every
// Windows-1251 byte, gets its weight from one table, so a cell weighs the same
// whether it is stored as bytes or as a wide string.
//
// For sorting, a weight is also given a one-byte code that keeps the order of
// weights, and eight codes make a 64-bit chunk compared as one number: each
// weight a byte can have gets a code of its own, and the weights between two
// such (found only in wide cells) share a "gap" code standing for that whole
// range. Code 0 marks the end of the text. A gap code says nothing about the
// characters after it, so a chunk stops there and texts with equal chunks
// holding a gap are compared by their full weights.

constexpr int kChunkChars = 8;

template <typename Ch>
constexpr bool isDigit(Ch c) {
    return c >= Ch('0') && c <= Ch('9');
}

struct Weights {
    std::vector<uint16_t> unitWeight;        // code unit -> weight
    std::vector<uint8_t> unitCode;           // code unit -> chunk code
    std::array<uint16_t, 256> byteWeight{};  // Windows-1251 byte -> weight
    std::array<uint8_t, 256> byteCode{};     // Windows-1251 byte -> chunk code
    std::array<bool, 256> gapCode{};
    // The code of every digit in a chunk: a number follows (see textChunk).
    uint8_t numberCode = 0;

    Weights() : unitWeight(0x10000), unitCode(0x10000, 0) {
        for (uint32_t u = 0; u < 0x10000; ++u) {
            char32_t folded = QChar::toCaseFolded(char32_t(u));
            if (folded > 0xFFFF)
                folded = u;
            if (folded == u'ё')
                folded = u'е';
            unitWeight[u] = uint16_t(folded);
        }
        const auto& decode = cp1251::decodeTable();
        for (int b = 0; b < 256; ++b)
            byteWeight[size_t(b)] = unitWeight[decode[size_t(b)]];

        std::vector<uint16_t> members(byteWeight.begin(), byteWeight.end());
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());

        // memberCode[i] is the code of members[i]; gapBefore[i] the code of the
        // weights between members[i - 1] and members[i] (gapBefore[size] those
        // above the last member).
        std::vector<int> memberCode(members.size()), gapBefore(members.size() + 1, 0);
        int next = 1;
        for (size_t i = 0; i <= members.size(); ++i) {
            const uint32_t low = i == 0 ? 0 : uint32_t(members[i - 1]) + 1;
            const uint32_t high = i == members.size() ? 0x10000 : members[i];
            if (low < high) {
                gapBefore[i] = next;
                if (next < 256)
                    gapCode[size_t(next)] = true;
                ++next;
            }
            if (i < members.size())
                memberCode[i] = next++;
        }
        if (next > 256) {
            // too many to code: one gap code for all, so texts compare in full
            gapCode.fill(false);
            gapCode[1] = true;
            std::fill(unitCode.begin(), unitCode.end(), uint8_t(1));
            byteCode.fill(1);
            numberCode = 1;
            return;
        }

        for (uint32_t u = 0; u < 0x10000; ++u) {
            const uint16_t w = unitWeight[u];
            const auto it = std::lower_bound(members.begin(), members.end(), w);
            const size_t i = size_t(it - members.begin());
            unitCode[u] = uint8_t(it != members.end() && *it == w ? memberCode[i] : gapBefore[i]);
        }
        for (int b = 0; b < 256; ++b)
            byteCode[size_t(b)] = unitCode[decode[size_t(b)]];
        // Every digit takes the code of '0'. No other weight lies between the
        // digits', so the code orders a digit against any other character as
        // the digit's own weight would. It stops a chunk as a gap code does.
        numberCode = unitCode[u'0'];
        gapCode[numberCode] = true;
    }
};

const Weights& weights() {
    static const Weights w;
    return w;
}

// A text to compare: either Windows-1251 bytes or UTF-16 code units.
struct TextSpan {
    const unsigned char* bytes = nullptr;
    const char16_t* units = nullptr;
    qsizetype size = 0;
};

TextSpan spanOf(QStringView s) {
    return TextSpan{nullptr, s.utf16(), s.size()};
}

TextSpan spanOf(const CellText& text) {
    if (text.isEmpty())
        return {};
    if (!text.isBytes())
        return TextSpan{nullptr, text.units(), text.size()};
    return TextSpan{reinterpret_cast<const unsigned char*>(text.bytes()), nullptr, text.size()};
}

// Texts compare in natural order: where both hold a number (a run of
// digits) at the same place, the numbers compare by value (leading zeros
// ignored) and the comparison goes on after them; every other character
// compares by its weight. This is the order of a collator's numeric mode over
// the weights above. A collator is not used for it: comparing through one
// pair by pair is many times slower than these loops over a million rows.

// The number starting at s[*i]: its significant digits are s[from, to);
// *i moves past it.
template <typename Ch>
void readDigitRun(const Ch* s, qsizetype n, qsizetype* i, qsizetype* from, qsizetype* to) {
    qsizetype k = *i;
    while (k < n && s[k] == Ch('0'))
        ++k;
    *from = k;
    while (k < n && isDigit(s[k]))
        ++k;
    *to = k;
    *i = k;
}

template <typename A, typename B>
int compareNumbersAt(const A* a, qsizetype na, qsizetype* i, const B* b, qsizetype nb,
                     qsizetype* j) {
    qsizetype af, at, bf, bt;
    readDigitRun(a, na, i, &af, &at);
    readDigitRun(b, nb, j, &bf, &bt);
    if (at - af != bt - bf)
        return at - af < bt - bf ? -1 : 1;
    for (qsizetype k = 0; k < at - af; ++k) {
        if (int(a[af + k]) != int(b[bf + k]))
            return int(a[af + k]) < int(b[bf + k]) ? -1 : 1;
    }
    return 0;
}

template <typename A, typename B>
int compareWeights(const A* a, qsizetype na, const B* b, qsizetype nb, const Weights& w) {
    qsizetype i = 0, j = 0;
    while (i < na && j < nb) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int c = compareNumbersAt(a, na, &i, b, nb, &j))
                return c;
            continue;
        }
        int wa, wb;
        if constexpr (std::is_same_v<A, unsigned char>) {
            wa = w.byteWeight[a[i]];
        } else {
            wa = w.unitWeight[a[i]];
        }
        if constexpr (std::is_same_v<B, unsigned char>) {
            wb = w.byteWeight[b[j]];
        } else {
            wb = w.unitWeight[b[j]];
        }
        if (wa != wb)
            return wa < wb ? -1 : 1;
        ++i;
        ++j;
    }
    return i < na ? 1 : (j < nb ? -1 : 0);
}

// Both byte texts: equal bytes other than digits weigh the same, so only
// differing bytes are looked up.
int compareBytes(const unsigned char* a, qsizetype na, const unsigned char* b, qsizetype nb,
                 const Weights& w) {
    qsizetype i = 0, j = 0;
    while (i < na && j < nb) {
        const unsigned char x = a[i];
        const unsigned char y = b[j];
        if (isDigit(x) && isDigit(y)) {
            if (const int c = compareNumbersAt(a, na, &i, b, nb, &j))
                return c;
            continue;
        }
        if (x != y) {
            const int wa = w.byteWeight[x];
            const int wb = w.byteWeight[y];
            if (wa != wb)
                return wa < wb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    return i < na ? 1 : (j < nb ? -1 : 0);
}

int compareText(const TextSpan& a, const TextSpan& b) {
    const Weights& w = weights();
    if (a.bytes && b.bytes)
        return compareBytes(a.bytes, a.size, b.bytes, b.size, w);
    if (a.bytes)
        return compareWeights(a.bytes, a.size, b.units, b.size, w);
    if (b.bytes)
        return compareWeights(a.units, a.size, b.bytes, b.size, w);
    return compareWeights(a.units, a.size, b.units, b.size, w);
}

inline uint8_t codeOf(unsigned char c, const Weights& w) {
    return w.byteCode[c];
}
inline uint8_t codeOf(char16_t c, const Weights& w) {
    return w.unitCode[c];
}

// The codes of characters start .. start + 7 of s, the first in the highest
// byte; 0 past the end of s and after a gap code. A number (a run of digits)
// stops the chunk too: its digits take the number code, followed, as room
// allows, by the count of its significant digits and those digits (1 to 10),
// so that texts differing in their first number mostly differ in the chunk.
// Texts whose chunks hold the number code and are equal compare in full.
template <typename Ch>
uint64_t textChunk(const Ch* s, qsizetype n, qsizetype start) {
    const Weights& w = weights();
    uint64_t chunk = 0;
    const qsizetype len = std::min<qsizetype>(n - start, kChunkChars);
    for (qsizetype i = 0; i < len; ++i) {
        const Ch c = s[start + i];
        const int shift = 8 * (kChunkChars - 1 - int(i));
        if (isDigit(c)) {
            chunk |= uint64_t(w.numberCode) << shift;
            qsizetype at = start + i, from, to;
            readDigitRun(s, n, &at, &from, &to);
            int byte = int(i) + 1;
            if (byte < kChunkChars) {
                const qsizetype digits = to - from;
                chunk |= uint64_t(std::min<qsizetype>(digits, 255))
                         << (8 * (kChunkChars - 1 - byte));
                ++byte;
                // a count that does not fit says nothing of the digits
                for (qsizetype k = from; digits < 255 && k < to && byte < kChunkChars; ++k, ++byte)
                    chunk |= uint64_t(s[k] - Ch('0') + 1) << (8 * (kChunkChars - 1 - byte));
            }
            break;
        }
        const uint8_t code = codeOf(c, w);
        chunk |= uint64_t(code) << shift;
        if (w.gapCode[code])
            break;
    }
    return chunk;
}

bool chunkHasGap(uint64_t chunk) {
    const Weights& w = weights();
    for (int i = 0; i < kChunkChars; ++i) {
        if (w.gapCode[(chunk >> (8 * i)) & 0xFF])
            return true;
    }
    return false;
}

// Whether the text ends within a chunk without gap codes (so texts with equal
// such chunks are equal).
bool chunkEndsText(uint64_t chunk) {
    return (chunk & 0xFF) == 0;
}

// ---------------------------------------------------------------------------
// Numbers and dates, read straight from the characters: only ASCII and the
// no-break spaces matter, so the same code serves bytes and code units.

// Maps a double to an unsigned integer of the same order (-0 counts as 0).
uint64_t orderedBits(double v) {
    if (v == 0)
        v = 0;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
}

// A space between groups of thousands: plain, no-break or narrow no-break.
template <typename Ch>
constexpr bool isGroupSpace(Ch c) {
    if constexpr (sizeof(Ch) == 1) {
        return c == Ch(' ') || c == Ch(0xA0);
    } else {
        return c == Ch(' ') || c == Ch(0xA0) || c == Ch(0x202F);
    }
}

// Reads s[0, n) (spaces already trimmed) as optional sign, digits and at most
// one '.' or ',' with at least one digit. The whole part may group its
// thousands with single spaces: a first group of one to three digits, then
// groups of three ("1 500,00", "12 345 678").
template <typename Ch>
bool readNumber(const Ch* s, qsizetype n, uint64_t& key) {
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (s[i] == Ch('+') || s[i] == Ch('-'))) {
        negative = s[i] == Ch('-');
        ++i;
    }
    const qsizetype digitsStart = i;
    qsizetype separator = -1;
    int significant = 0, fraction = 0, digits = 0;
    int groupDigits = 0;  // digits of the whole part since its last group space
    bool grouped = false;
    uint64_t mantissa = 0;
    for (; i < n; ++i) {
        const Ch c = s[i];
        if (isDigit(c)) {
            ++digits;
            if (separator >= 0)
                ++fraction;
            else
                ++groupDigits;
            if (significant > 0 || c != Ch('0')) {
                ++significant;
                if (significant <= 19)
                    mantissa = mantissa * 10 + uint64_t(c - Ch('0'));
            }
        } else if ((c == Ch('.') || c == Ch(',')) && separator < 0) {
            if (grouped && groupDigits != 3)
                return false;
            separator = i;
        } else if (isGroupSpace(c) && separator < 0 && groupDigits > 0 && groupDigits <= 3 &&
                   (!grouped || groupDigits == 3)) {
            grouped = true;
            groupDigits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || (grouped && separator < 0 && groupDigits != 3))
        return false;

    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double value;
    if (significant <= 15 && fraction <= 22) {
        // both operands exact, so the quotient is correctly rounded
        value = double(mantissa) / kPow10[fraction];
    } else {
        std::string text = "0";  // so that ".5" and "5." read like "0.5" and "05.0"
        text.reserve(size_t(n - digitsStart) + 2);
        qsizetype wholeDigits = 0;
        for (qsizetype k = digitsStart; k < n; ++k) {
            if (isGroupSpace(s[k]))
                continue;
            if (separator < 0 || k < separator)
                ++wholeDigits;
            text.push_back(k == separator ? '.' : char(s[k]));
        }
        if (text.back() == '.')
            text.push_back('0');
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::fixed);
        if (result.ec == std::errc::result_out_of_range)
            value = wholeDigits - fraction > 300 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    key = orderedBits(negative ? -value : value);
    return true;
}

// Reads s[0, n) (spaces already trimmed) as a date in the short form, the
// year mark allowed after it.
template <typename Ch>
bool readDate(const Ch* s, qsizetype n, uint64_t& key) {
    ShortDate date;
    if (!readWrittenDate(s, n, date))
        return false;
    key = uint64_t(dayNumber(date));
    return true;
}

template <typename Ch>
Key keyOf(const Ch* s, qsizetype n) {
    if (n == 0)
        return Key{0, kEmpty};
    qsizetype begin = 0, end = n;
    while (begin < end && s[begin] == Ch(' '))
        ++begin;
    while (end > begin && s[end - 1] == Ch(' '))
        --end;
    Key key;
    if (begin < end) {
        const Ch last = s[end - 1];
        if (isDigit(last) || last == Ch('.') || last == Ch(',') ||
            short_date_detail::isYearLetter(last)) {
            if (readNumber(s + begin, end - begin, key.primary)) {
                key.cls = kNumber;
                return key;
            }
            if (readDate(s + begin, end - begin, key.primary)) {
                key.cls = kDate;
                return key;
            }
        }
    }
    key.primary = textChunk(s, n, 0);
    key.cls = kText;
    return key;
}

Key keyOf(QStringView s) {
    return keyOf(s.utf16(), s.size());
}

Key keyOf(const CellText& text) {
    if (text.isEmpty())
        return Key{};
    if (!text.isBytes())
        return keyOf(text.units(), text.size());
    return keyOf(reinterpret_cast<const unsigned char*>(text.bytes()), text.size());
}

}  // namespace

int compareCellTexts(QStringView a, QStringView b) {
    const Key ka = keyOf(a), kb = keyOf(b);
    if (ka.cls != kb.cls)
        return ka.cls < kb.cls ? -1 : 1;
    if (ka.primary != kb.primary)
        return ka.primary < kb.primary ? -1 : 1;
    if (ka.cls != kText)
        return 0;
    return compareText(spanOf(a), spanOf(b));
}

namespace {

// Sorts the rows of a range column by column. An item carries a row (as its
// offset from the range's first row), the class of its key in the two top
// bits beside it, and the primary key it is being ordered by just now: 12
// bytes, and no array of classes beside them. Ranges of items equal so far
// are refined in place. The scratch array that the radix passes and the
// partition by class move items through holds a quarter as many items: a
// longer range is sorted in halves (and these in halves, down to pieces the
// scratch holds) that are then merged, with the scratch as the merge's
// buffer.
class RowSorter {
  public:
#pragma pack(push, 4)
    struct Item {
        uint64_t primary;
        uint32_t tagged;  // the class in the top two bits, then the row

        uint32_t row() const { return tagged & kRowMask; }
        uint8_t cls() const { return uint8_t(tagged >> kClassShift); }
    };
#pragma pack(pop)
    static_assert(sizeof(Item) == 12);
    static constexpr int kClassShift = 30;
    static constexpr uint32_t kRowMask = (uint32_t(1) << kClassShift) - 1;
    // the rows a range may have: their offsets stay below the class bits
    static constexpr size_t kMaxRows = size_t(kRowMask) + 1;

    // With ids, the items name their rows by id (the ids of the rows as they
    // stood, from ids) rather than by place.
    // scratchItems, where not 0, sets the scratch array's size in items
    // (at least one), so that small ranges too are sorted in pieces.
    RowSorter(const CellTable& cells, int first, int count, int lastCol,
              const CellTable::TakenOrder* ids = nullptr, size_t scratchItems = 0)
        : cells_(cells),
          ids_(ids),
          first_(first),
          lastCol_(lastCol),
          count_(size_t(count)),
          items_(count_),
          scratchItems_(std::max<size_t>(
              1, scratchItems ? scratchItems : (count_ + kScratchShare - 1) / kScratchShare)) {}

    // Sorts the items; the scratch array is made first and goes back.
    void sort(int firstCol) {
        buffer_.emplace(scratchItems_);
        if (ids_) {
            for (size_t i = 0; i < count_; ++i) {
                const uint32_t id = CellTable::idBeforeSort(*ids_, first_ + int(i));
                const Key k = keyOf(cells_.cellTextOfRowId(id, firstCol));
                items_[i] = Item{k.primary, tagged(k.cls, id)};
            }
        } else {
            cells_.forEachInColumn(firstCol, first_, first_ + int(count_) - 1,
                                   [&](int row, const CellText& text) {
                                       const Key k = keyOf(text);
                                       const auto i = uint32_t(row - first_);
                                       items_[i] = Item{k.primary, tagged(k.cls, i)};
                                       return true;
                                   });
        }
        orderByKeys(items_.get(), items_.get() + count_, firstCol);
        buffer_.reset();
    }

    // The sorted items' ids, for CellTable::endIdSort.
    uint32_t sortedId(int i) const {
        return items_[size_t(i)].row();
    }

    std::vector<int> run(int firstCol) {
        // the sort's scratch goes back before the order is made
        sort(firstCol);

        std::vector<int> order(count_);
        for (size_t i = 0; i < count_; ++i)
            order[i] = int(items_[i].row());
        return order;
    }

  private:
    static uint32_t tagged(uint8_t cls, uint32_t row) {
        return (uint32_t(cls) << kClassShift) | row;
    }
    CellText textOf(const Item& item, int col) const {
        return ids_ ? cells_.cellTextOfRowId(item.row(), col)
                    : cells_.cellText(first_ + int(item.row()), col);
    }

    // Items b .. e are equal on the columns before col.
    void sortColumn(Item* b, Item* e, int col) {
        for (Item* it = b; it != e; ++it) {
            const Key k = keyOf(textOf(*it, col));
            *it = Item{k.primary, tagged(k.cls, it->row())};
        }
        orderByKeys(b, e, col);
    }

    // Items b .. e are equal on the columns before col and hold their keys
    // and classes in col.
    void orderByKeys(Item* b, Item* e, int col) {
        sortByClassAndPrimary(b, e);
        // each class, and within it each run of equal primary keys, in turn
        for (Item* cb = b; cb != e;) {
            const uint8_t cls = cb->cls();
            Item* ce = cb + 1;
            while (ce != e && ce->cls() == cls)
                ++ce;
            if (ce - cb >= 2) {
                if (cls == kEmpty) {
                    nextColumn(cb, ce, col);
                } else {
                    forEachRun(cb, ce, [&](Item* rb, Item* re) {
                        if (cls == kText)
                            refineText(rb, re, col, 1);
                        else
                            nextColumn(rb, re, col);
                    });
                }
            }
            cb = ce;
        }
    }

    // A stable sort by class and primary key: a partition by class through
    // the scratch array, then each class by its primary key.
    void sortByClassAndPrimary(Item* b, Item* e) {
        const size_t n = size_t(e - b);
        if (n > scratchItems_) {
            sortInHalves(
                b, e, [this](Item* hb, Item* he) { sortByClassAndPrimary(hb, he); },
                [](const Item& x, const Item& y) {
                    return x.cls() != y.cls() ? x.cls() < y.cls() : x.primary < y.primary;
                });
            return;
        }
        std::array<size_t, 5> start{};
        for (size_t i = 0; i < n; ++i)
            ++start[b[i].cls() + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        if (start[b[0].cls() + 1] - start[b[0].cls()] != n) {
            Item* out = buffer_->get();
            std::array<size_t, 5> at = start;
            for (size_t i = 0; i < n; ++i)
                out[at[b[i].cls()]++] = b[i];
            std::copy(out, out + n, b);
        }
        // empty cells have no primary key to order by
        for (uint8_t cls = kEmpty + 1; cls <= kText; ++cls) {
            if (start[cls + 1] - start[cls] >= 2)
                sortByPrimary(b + start[cls], b + start[cls + 1]);
        }
    }

    // A range longer than the scratch array is sorted as two halves, each
    // with sort, and the halves merged in place, the first half's item first
    // where they are equal, so the sort stays stable.
    template <typename Sort, typename Less>
    void sortInHalves(Item* b, Item* e, Sort sort, Less less) {
        Item* m = b + (e - b) / 2;
        sort(b, m);
        sort(m, e);
        merge(b, m, e, less);
    }

    // Merges the sorted runs b .. m and m .. e in place and stably. Where
    // the scratch array holds the shorter run, that run goes there and the
    // two are merged into the range from the end it came from. Otherwise
    // the longer run is cut in two at its middle, the other where its items
    // stop going before the cut's item, the pieces between the cuts
    // exchanged (through the scratch array where one of them fits), and the
    // two smaller merges this leaves made in turn.
    template <typename Less>
    void merge(Item* b, Item* m, Item* e, Less less) {
        Item* const buffer = buffer_->get();
        for (;;) {
            const size_t len1 = size_t(m - b), len2 = size_t(e - m);
            if (len1 == 0 || len2 == 0 || !less(*m, m[-1]))
                return;  // already in order
            if (len1 <= len2 && len1 <= scratchItems_) {
                Item* kept = buffer;
                Item* const keptEnd = std::copy(b, m, kept);
                Item* out = b;
                Item* next = m;
                while (kept != keptEnd && next != e)
                    *out++ = less(*next, *kept) ? *next++ : *kept++;
                std::copy(kept, keptEnd, out);
                return;
            }
            if (len2 <= scratchItems_) {
                // from the back: the second run's item last where they are equal
                Item* const keptBegin = buffer;
                Item* kept = std::copy(m, e, keptBegin);
                Item* out = e;
                Item* prev = m;
                while (kept != keptBegin && prev != b)
                    *--out = less(kept[-1], prev[-1]) ? *--prev : *--kept;
                std::copy_backward(keptBegin, kept, out);
                return;
            }
            Item *cut1, *cut2;
            if (len1 > len2) {
                cut1 = b + len1 / 2;
                cut2 = std::lower_bound(m, e, *cut1, less);
            } else {
                cut2 = m + len2 / 2;
                cut1 = std::upper_bound(b, m, *cut2, less);
            }
            Item* const middle = exchange(cut1, m, cut2);
            // the smaller merge by recursion, the larger by the loop
            if (middle - b <= e - middle) {
                merge(b, cut1, middle, less);
                b = middle;
                m = cut2;
            } else {
                merge(middle, cut2, e, less);
                e = middle;
                m = cut1;
            }
        }
    }

    // Exchanges the runs b .. m and m .. e; gives where b's item went.
    Item* exchange(Item* b, Item* m, Item* e) {
        const size_t len1 = size_t(m - b), len2 = size_t(e - m);
        Item* const buffer = buffer_->get();
        if (len2 <= len1 && len2 <= scratchItems_) {
            Item* const keptEnd = std::copy(m, e, buffer);
            std::copy_backward(b, m, e);
            return std::copy(buffer, keptEnd, b);
        }
        if (len1 <= scratchItems_) {
            Item* const keptEnd = std::copy(b, m, buffer);
            Item* const out = std::copy(m, e, b);
            std::copy(buffer, keptEnd, out);
            return out;
        }
        return std::rotate(b, m, e);
    }

    void nextColumn(Item* b, Item* e, int col) {
        if (col < lastCol_)
            sortColumn(b, e, col + 1);
    }

    // Text items b .. e are equal up to chunk depth - 1, which their primary
    // holds.
    void refineText(Item* b, Item* e, int col, int depth) {
        // a gap code stands for several weights, and the chunk stops there
        const uint64_t chunk = b->primary;
        if (chunkHasGap(chunk) || depth >= kMaxChunkDepth) {
            sortByFullText(b, e, col);
            return;
        }
        if (chunkEndsText(chunk)) {
            nextColumn(b, e, col);
            return;
        }
        const qsizetype start = qsizetype(depth) * kChunkChars;
        for (Item* it = b; it != e; ++it) {
            const TextSpan t = spanOf(textOf(*it, col));
            it->primary =
                t.bytes ? textChunk(t.bytes, t.size, start) : textChunk(t.units, t.size, start);
        }
        sortByPrimary(b, e);
        forEachRun(b, e, [&](Item* rb, Item* re) { refineText(rb, re, col, depth + 1); });
    }

    void sortByFullText(Item* b, Item* e, int col) {
        auto cmp = [&](const Item& x, const Item& y) {
            return compareText(spanOf(textOf(x, col)), spanOf(textOf(y, col)));
        };
        std::stable_sort(b, e, [&](const Item& x, const Item& y) { return cmp(x, y) < 0; });
        while (b != e) {
            Item* re = b + 1;
            while (re != e && cmp(*b, *re) == 0)
                ++re;
            if (re - b > 1)
                nextColumn(b, re, col);
            b = re;
        }
    }

    // Calls f on each run of two or more items with equal primary keys.
    template <typename F>
    static void forEachRun(Item* b, Item* e, F f) {
        while (b != e) {
            Item* re = b + 1;
            while (re != e && re->primary == b->primary)
                ++re;
            if (re - b > 1)
                f(b, re);
            b = re;
        }
    }

    // Stable sort on primary: a radix sort over the bytes that differ for
    // long ranges.
    void sortByPrimary(Item* b, Item* e) {
        const size_t n = size_t(e - b);
        if (n > scratchItems_) {
            sortInHalves(
                b, e, [this](Item* hb, Item* he) { sortByPrimary(hb, he); },
                [](const Item& x, const Item& y) { return x.primary < y.primary; });
            return;
        }
        if (n < kRadixMinItems) {
            std::stable_sort(b, e,
                             [](const Item& x, const Item& y) { return x.primary < y.primary; });
            return;
        }
        std::vector<std::array<uint32_t, 256>> counts(8);
        for (const Item* it = b; it != e; ++it) {
            const uint64_t p = it->primary;
            for (int k = 0; k < 8; ++k)
                ++counts[size_t(k)][(p >> (8 * k)) & 0xFF];
        }
        Item* src = b;
        Item* dst = buffer_->get();
        for (int k = 0; k < 8; ++k) {
            auto& count = counts[size_t(k)];
            if (count[(b->primary >> (8 * k)) & 0xFF] == n)
                continue;  // this byte is the same everywhere
            uint32_t sum = 0;
            for (uint32_t& c : count) {
                const uint32_t here = c;
                c = sum;
                sum += here;
            }
            for (const Item* it = src; it != src + n; ++it)
                dst[count[(it->primary >> (8 * k)) & 0xFF]++] = *it;
            std::swap(src, dst);
        }
        if (src != b)
            std::copy(src, src + n, b);
    }

    static constexpr size_t kRadixMinItems = 1024;
    // The scratch array holds this share of the items.
    static constexpr size_t kScratchShare = 4;
    // Past this many characters equal chunks are left to the full comparison.
    static constexpr int kMaxChunkDepth = 32;

    const CellTable& cells_;
    const CellTable::TakenOrder* const ids_;
    const int first_;
    const int lastCol_;
    const size_t count_;
    // left uninitialised: a million rows' worth is best touched only once;
    // in large pages, as the radix passes scatter over all of it
    large_pages::Array<Item> items_;
    // the scratch array: a quarter as many items (see merge)
    const size_t scratchItems_;
    std::optional<large_pages::Array<Item>> buffer_;
};

}  // namespace

std::vector<int> sortedRowOrder(const CellTable& cells, int first, int count, int firstCol,
                                int lastCol, size_t scratchItems) {
    if (count <= 0)
        return {};
    weights();  // built before any key

    // Columns past the table's read as empty and so never reorder rows.
    lastCol = std::min(lastCol, cells.columnCount() - 1);
    firstCol = std::max(firstCol, 0);
    if (firstCol > lastCol) {
        std::vector<int> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        return order;
    }
    if (size_t(count) > RowSorter::kMaxRows)
        throw std::length_error("too many rows to sort");
    return RowSorter(cells, first, count, lastCol, nullptr, scratchItems).run(firstCol);
}

void sortRows(CellTable& cells, int first, int count, int firstCol, int lastCol,
              CellTable::TakenOrder& replaced) {
    lastCol = std::min(lastCol, cells.columnCount() - 1);
    firstCol = std::max(firstCol, 0);
    if (count <= 0 || firstCol > lastCol) {
        replaced = cells.rowOrder();
        return;
    }
    weights();
    if (size_t(cells.rowIdBound()) > RowSorter::kMaxRows)
        throw std::length_error("too many rows to sort");
    // The order replaced is packed and the table's array let go before the
    // sort's scratch is made; the new order is made once the scratch is gone.
    // Where memory runs out, the table's order comes back in the room the
    // sort's arrays leave.
    replaced = cells.rowOrder();
    std::optional<RowSorter> sorter(std::in_place, cells, first, count, lastCol, &replaced);
    cells.beginIdSort(replaced);
    try {
        sorter->sort(firstCol);
        cells.endIdSort(replaced, first, count, [&](int i) { return sorter->sortedId(i); });
    } catch (...) {
        sorter.reset();
        cells.endIdSort(replaced, first, 0, [](int) { return 0u; });  // the rows as they stood
        throw;
    }
}
