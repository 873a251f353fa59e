/*
 * Finds the cells of a journal's bytes that a matcher matches, by giving the splitter a receiver
 * that checks each cell as it is reported. findInJournal builds a CellFinder and runs
 * JournalSplitter over the bytes. The finder numbers records and fields and calls found for each
 * match until found returns false. Stop requests reach the splitter at line ends through
 * stopRequested.
 */
#include "journal_find.h"

#include "journal_format.h"
#include "journal_splitter.h"

namespace {

// Receives the splitter's cells. Anywhere in a cell: the next match in the
// bytes is found ahead of the cells, so most cells cost one comparison; at the
// start of a cell: each cell's first letters are compared.
class CellFinder {
  public:
    CellFinder(QByteArrayView bytes, const TextMatcher& matcher,
               const std::function<bool(const JournalCellFound&)>& found,
               const std::atomic<bool>* stop)
        : data_(bytes.data()),
          size_(bytes.size()),
          matcher_(matcher),
          anywhere_(matcher.where() == text_match::Where::Anywhere),
          found_(found),
          stop_(stop) {
        // The first match is found once here; addCell moves it forward past each cell that holds
        // one.
        if (anywhere_)
            next_ = nextMatch(0);
    }

    void beginRow() {
        ++record_;
        field_ = 0;
    }

    void addCell(qsizetype offset, qsizetype length) {
        const int field = field_++;
        if (ended_)
            return;
        const qsizetype end = offset + length;
        if (anywhere_) {
            // The next match starts at or after this cell's end, so the cell holds none.
            if (next_ >= end)
                return;
            if (next_ < offset) {
                // not expected: a match holds no separator
                next_ = nextMatch(offset);
                if (next_ >= end)
                    return;
            }
            // Searching on from the cell's end keeps a second match in the same cell from being
            // reported again.
            next_ = nextMatch(end);
        } else if (length < matcher_.querySize() || !matcher_.bytesMatchAt(data_ + offset)) {
            return;
        }
        if (!found_(JournalCellFound{record_, field, offset, length}))
            ended_ = true;
    }

    bool ended() const { return ended_; }
    bool stopRequested() const {
        return ended_ || (stop_ && stop_->load(std::memory_order_relaxed));
    }

  private:
    qsizetype nextMatch(qsizetype from) const {
        const qsizetype at = matcher_.findInBytes(data_, from, size_);
        // No further match gives size_, which lies past every cell's end, so each later cell
        // returns at its first comparison.
        return at < 0 ? size_ : at;
    }

    const char* data_;
    qsizetype size_;
    const TextMatcher& matcher_;
    bool anywhere_;
    const std::function<bool(const JournalCellFound&)>& found_;
    const std::atomic<bool>* stop_;
    qsizetype next_ = 0;
    // Starts at -1 so that the first beginRow gives record 0.
    int record_ = -1;
    int field_ = 0;
    bool ended_ = false;
};

}  // namespace

bool findInJournal(QByteArrayView bytes, const TextMatcher& matcher,
                   const std::function<bool(const JournalCellFound&)>& found,
                   const std::atomic<bool>* stop) {
    // Such bytes hold no cells; the result is still false when a stop was requested.
    if (bytes.size() > kMaxJournalBytes || !matcher.bytesCanMatch())
        return !(stop && stop->load());
    CellFinder finder(bytes, matcher, found, stop);
    const bool walked = JournalSplitter<CellFinder>(bytes.data(), bytes.size(), finder).run();
    return walked && !finder.ended();
}
