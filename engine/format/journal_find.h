// Finding the cells of a journal's bytes that a TextMatcher matches, without
// building a table: the bytes are split by the load's own splitter
// (journal_splitter.h), so a found cell is at the row and column where a load
// of the same bytes puts it.
#pragma once

#include <QByteArrayView>
#include <atomic>
#include <functional>

#include "text_match.h"

struct JournalCellFound {
    int record = 0;  // 0 for the first line of the bytes
    int field = 0;   // 0 for the first field of the line
    qsizetype offset = 0;
    qsizetype length = 0;
};

// Calls found for each matching cell, in the order of the bytes; found
// returns false to end the search there. The search also ends at the next
// line end once *stop is true. False when it ended early either way; bytes
// longer than kMaxJournalBytes hold no cells, as for a load.
bool findInJournal(QByteArrayView bytes, const TextMatcher& matcher,
                   const std::function<bool(const JournalCellFound&)>& found,
                   const std::atomic<bool>* stop = nullptr);
