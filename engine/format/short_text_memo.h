// ShortTextMemo: what a pass down a column worked out from a short byte text,
// kept under the text's bytes. A journal's date columns repeat a few thousand
// texts over a million rows, so a pass that reads dates asks the memo first
// and reads a text only the first time it meets it (or when another text took
// its place).
//
// The memo is direct-mapped: each text of 1 to 15 bytes has one slot, chosen
// from its bytes, and a text that lands on a taken slot replaces what was
// there. A longer text is never kept.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <vector>

template <typename Value>
class ShortTextMemo {
  public:
    static constexpr qsizetype kMaxBytes = 15;
    static constexpr int kMaxSlotBits = 14;

    // Room for about as many texts as a pass of that many rows can meet, and
    // at most 2^kMaxSlotBits: a short pass does not pay for a big memo.
    explicit ShortTextMemo(qsizetype rows) {
        while (slotBits_ < kMaxSlotBits && (qsizetype(1) << slotBits_) < rows)
            ++slotBits_;
        slots_.resize(size_t(1) << slotBits_);
    }

    // The value for the text s[0, n): the one kept for the same bytes, or
    // work(s, n), which is then kept. readable is how many bytes from s on
    // may be read (at least n): with 16 the key is loaded in one piece.
    template <typename Work>
    Value get(const char* s, qsizetype n, qsizetype readable, Work work) {
        if (n < 1 || n > kMaxBytes)
            return work(s, n);
        uint64_t key[2] = {0, 0};
        if (readable >= 16) {
            std::memcpy(key, s, 16);
            // only the text's own bytes count
            if (n < 8) {
                key[0] &= (uint64_t(1) << (8 * n)) - 1;
                key[1] = 0;
            } else {
                key[1] &= (uint64_t(1) << (8 * (n - 8))) - 1;
            }
        } else {
            std::memcpy(key, s, size_t(n));
        }
        // the length in the last byte, which no kept text reaches: texts
        // that differ only by trailing zero bytes stay apart
        key[1] |= uint64_t(n) << 56;
        const uint64_t mixed = (key[0] ^ (key[1] * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
        Slot& slot = slots_[size_t(mixed >> (64 - slotBits_))];
        if (slot.key[0] == key[0] && slot.key[1] == key[1])
            return slot.value;
        slot.value = work(s, n);
        slot.key[0] = key[0];
        slot.key[1] = key[1];
        return slot.value;
    }

  private:
    struct Slot {
        uint64_t key[2] = {0, 0};  // {0, 0} for no text: a kept key has its length
        Value value{};
    };
    int slotBits_ = 4;
    std::vector<Slot> slots_;
};
