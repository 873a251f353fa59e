/*
 * Compares a folded query with UTF-16 or Windows-1251 texts under one rule. Each code-page byte is
 * folded once, in a table built on first use, and mapped to the lowest byte with the same folded
 * form. The constructor turns the query into those bytes, so a byte text is compared byte by byte
 * without decoding it. A query with a letter the code page lacks, or with a separator, never
 * matches bytes. findInBytes, when built with SSE2, first finds the places whose first and last
 * bytes fit, checks only those whole, and finishes the rest byte by byte.
 */
#include "text_match.h"

#include <QChar>
#include <algorithm>
#include <bit>

#include "cp1251.h"
#include "field_text.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TEXT_MATCH_SSE2 1
#endif

namespace text_match {

char16_t fold(char16_t c) {
    const char16_t folded = QChar(c).toCaseFolded().unicode();
    // Folding turns both «ё» and «Ё» into «ё», so mapping the folded «ё» covers the capital too.
    return folded == u'ё' ? u'е' : folded;
}

bool isBlank(QStringView query) {
    // An empty query is blank too, since all_of holds over no elements.
    return std::all_of(query.begin(), query.end(), [](QChar c) { return c.isSpace(); });
}

}  // namespace text_match

namespace {

using text_match::fold;

// The folded form of each Windows-1251 byte, and for each byte the first byte
// of the same form: two bytes match when their first bytes are equal.
struct ByteForms {
    std::array<char16_t, 256> folded{};
    std::array<unsigned char, 256> first{};

    ByteForms() {
        const auto& decode = cp1251::decodeTable();
        for (int b = 0; b < 256; ++b)
            folded[size_t(b)] = fold(decode[size_t(b)]);
        // The search stops at b at the latest, so same is the lowest byte with b's form; both
        // cases of a letter get one byte. It needs every folded entry, which is why the first loop
        // runs to the end before this one.
        for (int b = 0; b < 256; ++b) {
            int same = 0;
            while (folded[size_t(same)] != folded[size_t(b)])
                ++same;
            first[size_t(b)] = static_cast<unsigned char>(same);
        }
    }

    // The first byte of the form c, or -1 when no byte has it.
    int byteOf(char16_t c) const {
        // The first byte found is the lowest with form c, so its first entry is itself.
        for (int b = 0; b < 256; ++b) {
            if (folded[size_t(b)] == c)
                return first[size_t(b)];
        }
        return -1;
    }
};

const ByteForms& byteForms() {
    static const ByteForms forms;
    return forms;
}

std::vector<unsigned char> bytesOfForm(const ByteForms& forms, unsigned char form) {
    std::vector<unsigned char> out;
    for (int b = 0; b < 256; ++b) {
        if (forms.first[size_t(b)] == form)
            out.push_back(static_cast<unsigned char>(b));
    }
    return out;
}

#ifdef TEXT_MATCH_SSE2
// Up to four byte values compared with sixteen bytes at a time.
class ByteSet {
  public:
    // Fewer than four bytes are padded by repeating the last, which adds no new hits; bytes must
    // not be empty.
    explicit ByteSet(const std::vector<unsigned char>& bytes) {
        for (size_t k = 0; k < 4; ++k)
            values_[k] = _mm_set1_epi8(char(bytes[std::min(k, bytes.size() - 1)]));
    }
    // A lane is 0xFF where the block's byte equals any of the four values, 0 elsewhere.
    __m128i hits(__m128i block) const {
        return _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, values_[0]), _mm_cmpeq_epi8(block, values_[1])),
            _mm_or_si128(_mm_cmpeq_epi8(block, values_[2]), _mm_cmpeq_epi8(block, values_[3])));
    }

  private:
    __m128i values_[4];
};
#endif

}  // namespace

TextMatcher::TextMatcher(QStringView query, text_match::Where where) : where_(where) {
    query_.reserve(size_t(query.size()));
    for (const QChar c : query)
        query_.push_back(fold(c.unicode()));
    const ByteForms& forms = byteForms();
    byteForm_ = &forms.first;
    bytesCanMatch_ = !query_.empty();
    for (const char16_t c : query_) {
        // Each query letter becomes the lowest byte of its form, the same value first gives for a
        // text byte, so bytesMatchAt can compare first[byte] with it.
        const int b = forms.byteOf(c);
        if (b < 0 || field_text::isSeparator(c)) {
            bytesCanMatch_ = false;
            break;
        }
        queryBytes_.push_back(static_cast<unsigned char>(b));
    }
    if (bytesCanMatch_) {
        // A letter with two cases gives two bytes here, «е» four (with «ё» and the capitals),
        // within the SSE2 path's limit of four.
        firstBytes_ = bytesOfForm(forms, queryBytes_.front());
        lastBytes_ = bytesOfForm(forms, queryBytes_.back());
    }
}

bool TextMatcher::unitsMatchAt(QStringView text, qsizetype at) const {
    for (size_t k = 0; k < query_.size(); ++k) {
        // The caller keeps at + querySize() within text.
        if (fold(text[at + qsizetype(k)].unicode()) != query_[k])
            return false;
    }
    return true;
}

bool TextMatcher::matches(QStringView text) const {
    const qsizetype m = querySize();
    if (m == 0 || text.size() < m)
        return false;
    if (where_ == text_match::Where::Start)
        return unitsMatchAt(text, 0);
    for (qsizetype at = 0; at + m <= text.size(); ++at) {
        if (unitsMatchAt(text, at))
            return true;
    }
    return false;
}

bool TextMatcher::matches(QByteArrayView text) const {
    // A text shorter than the query is refused here, before bytesMatchAt reads querySize() bytes.
    if (!bytesCanMatch_ || text.size() < querySize())
        return false;
    if (where_ == text_match::Where::Start)
        return bytesMatchAt(text.data());
    return findInBytes(text.data(), 0, text.size()) >= 0;
}

bool TextMatcher::bytesMatchAt(const char* data) const {
    const auto& form = *byteForm_;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (size_t k = 0; k < queryBytes_.size(); ++k) {
        if (form[bytes[k]] != queryBytes_[k])
            return false;
    }
    return true;
}

qsizetype TextMatcher::findInBytes(const char* data, qsizetype from, qsizetype to) const {
    if (!bytesCanMatch_)
        return -1;
    const qsizetype m = querySize();
    qsizetype at = std::max<qsizetype>(from, 0);
#ifdef TEXT_MATCH_SSE2
    // Places where the query's first and last letters both stand, sixteen at
    // a time, checked whole only there.
    if (firstBytes_.size() <= 4 && lastBytes_.size() <= 4) {
        const ByteSet first(firstBytes_);
        const ByteSet last(lastBytes_);
        // The tail block reaches at + m + 14, so the loop runs while that stays below to. E.g. m =
        // 3, to = 20: one pass at 0 covers starts 0 to 15, and the loop below checks 16 and 17.
        for (; at + m - 1 + 16 <= to; at += 16) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i tail =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + m - 1));
            // Bit j is set when byte at + j has the first letter's form and byte at + j + m - 1
            // has the last letter's.
            unsigned mask =
                unsigned(_mm_movemask_epi8(_mm_and_si128(first.hits(head), last.hits(tail))));
            while (mask != 0) {
                // The lowest bit is the earliest candidate, so the first match is returned;
                // clearing that bit moves on to the next candidate.
                const qsizetype candidate = at + std::countr_zero(mask);
                if (bytesMatchAt(data + candidate))
                    return candidate;
                mask &= mask - 1;
            }
        }
    }
#endif
    // Starts the SSE2 loop left over, or all of them without SSE2, are checked here.
    const auto& form = *byteForm_;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const unsigned char head = queryBytes_.front();
    for (; at + m <= to; ++at) {
        if (form[bytes[at]] == head && bytesMatchAt(data + at))
            return at;
    }
    return -1;
}
