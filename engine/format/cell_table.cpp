#include "cell_table.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "cp1251.h"
#include "field_text.h"

namespace {

qsizetype gCompactionThreshold = qsizetype(16) << 20;

}  // namespace

void CellTable::setCompactionThreshold(qsizetype bytes) {
    gCompactionThreshold = std::max<qsizetype>(bytes, 1);
}

qsizetype CellTable::compactionThreshold() {
    return gCompactionThreshold;
}

QString CellText::toString(qsizetype maxChars) const {
    const qsizetype n = maxChars < 0 ? size_ : std::min(size_, maxChars);
    if (n == 0)
        return QString();
    if (units_)
        return QString(reinterpret_cast<const QChar*>(units_), n);
    return cp1251::decode(QByteArrayView(bytes_, n));
}

qsizetype CellTable::textSize(int col, int first, int last) const {
    const Column& column = columns_[size_t(col)];
    qsizetype total = 0;
    for (int row = first; row <= last; ++row) {
        const CellRef r = refIn(column, idAt(row));
        total += r.isWide() ? wide_[r.offset].size() : qsizetype(r.length);
    }
    return total;
}

// An escaped cell's entry costs about 40 bytes (its node and its bucket), the
// full form 6 or 7 bytes more than the offsets for every row: a column turns full
// once one cell in 16 is escaped, while its list of them still takes less
// than the full form would. A pass that writes a few cells in a hundred (the
// block dates of a journal mostly dated already) leaves the column short.
bool CellTable::tooManyEscaped(const Column& column) {
    return column.escaped.size() > 64 + column.size() / 16;
}

void CellTable::Column::widen() {
    if (wide)
        return;
    Offsets wider(small.size());
    for (size_t id = 0; id < small.size(); ++id)
        wider[id] = offsetOf(uint32_t(id));
    offsets = std::move(wider);
    small = SmallOffsets();
    wide = true;
}

void CellTable::makeFull(Column& column, const BlockStarts& blockStarts, const RowStarts& rowStarts,
                         const Bytes& arena) {
    Refs refs(column.size());
    for (size_t id = 0; id < refs.size(); ++id)
        refs[id] = refIn(column, uint32_t(id), blockStarts, rowStarts, arena);
    column.refs = std::move(refs);
    column.offsets = Offsets();
    column.small = SmallOffsets();
    column.escaped = {};
    column.full = true;
}

void CellTable::place(Column& column, uint32_t id, CellRef cell) {
    rowWritten(id);
    // a column that was left short (empty cells at its end) is made whole at
    // its first write, not grown a step at a time over a pass down the column
    if (id >= column.size()) {
        if (cell.isEmpty())
            return;
        const size_t size = std::max<size_t>(size_t(id) + 1, nextRowId_);
        if (column.full)
            column.refs.resize(size);
        else
            column.resizeOffsets(size);
    }
    if (column.full) {
        column.refs[id] = cell;
        return;
    }
    if (cell.isEmpty()) {
        if (column.offsetOf(id) == Column::kEscaped)
            column.escaped.erase(id);
        column.setOffset(id, Column::kEmpty);
        return;
    }
    // written cells refer to the edits or the side list: escaped
    column.setOffset(id, Column::kEscaped);
    column.escaped.insert_or_assign(id, cell);
    if (tooManyEscaped(column))
        makeFull(column, blockStart_, rowStart_, arena_);
}

void CellTable::clearCell(Column& column, uint32_t id) {
    rowWritten(id);
    if (id >= column.size())
        return;
    if (column.full) {
        release(column.refs[id]);
        column.refs[id] = CellRef{};
        return;
    }
    if (column.offsetOf(id) == Column::kEscaped) {
        const auto found = column.escaped.find(id);
        release(found->second);
        column.escaped.erase(found);
    }
    column.setOffset(id, Column::kEmpty);
}

void CellTable::releaseColumn(Column& column) {
    forEachWritten(column, [this](const CellRef& cell) { release(cell); });
}

// Counts the bytes of an edited text that nothing refers to any more, or
// frees the side-list slot of a wide one.
void CellTable::release(const CellRef& cell) {
    if (cell.isWide()) {
        QString& text = wide_[cell.offset];
        wideBytes_ -= text.size() * 2;
        text = QString();
        freeWide_.push_back(cell.offset);
    } else if (cell.isEdited()) {
        garbageBytes_ += cell.length;
    }
}

// Every write of a cell starts here, in the one order that keeps offsets
// right: the old text is noted and released, the cell emptied (so that a
// compaction does not keep its dead bytes), and the edits compacted when
// wasteful. A compaction moves the edits: the caller takes the new text's
// offset only after this returns.
void CellTable::emptyForWrite(int row, int col) {
    if (log_)
        log_->push_back({row, col, text(row, col)});
    const uint32_t id = idAt(row);
    if (notes_.to)
        notes_.to->push_back({id, col});
    clearCell(columns_[size_t(col)], id);
    compactIfWasteful();
}

CellTable::CellRef CellTable::newWideText(QStringView text) {
    wideBytes_ += text.size() * 2;
    if (!freeWide_.empty()) {
        const uint32_t slot = freeWide_.back();
        freeWide_.pop_back();
        wide_[slot] = text.toString();
        return CellRef{slot, CellRef::kWide};
    }
    wide_.emplace_back(text.toString());
    return CellRef{uint32_t(wide_.size() - 1), CellRef::kWide};
}

void CellTable::setText(int row, int col, QStringView text) {
    if (text.isEmpty() && idAt(row) >= columns_[size_t(col)].size())
        return;
    emptyForWrite(row, col);
    if (text.isEmpty())
        return;
    const qsizetype start = edits_.size();
    if (start + text.size() < qsizetype(CellRef::kEdited) && !field_text::holdsSeparator(text) &&
        cp1251::encodeExact(text, edits_)) {
        place(row, col, CellRef{uint32_t(start) | CellRef::kEdited, uint32_t(text.size())});
        return;
    }
    place(row, col, newWideText(text));
}

void CellTable::setAsciiText(int row, int col, const char* ascii, qsizetype length) {
    writeAscii(row, col, ascii, length);
}

void CellTable::writeAscii(int row, int col, const char* ascii, qsizetype length) {
    if (length == 0) {
        setText(row, col, QStringView());
        return;
    }
    emptyForWrite(row, col);
    const qsizetype start = edits_.size();
    if (start + length >= qsizetype(CellRef::kEdited) ||
        field_text::holdsSeparator(QByteArrayView(ascii, length))) {
        setText(row, col, QString::fromLatin1(ascii, length));
        return;
    }
    edits_.append(ascii, length);
    place(row, col, CellRef{uint32_t(start) | CellRef::kEdited, uint32_t(length)});
}

void CellTable::copyText(int row, int col, const CellText& text) {
    if (!text.isBytes() || text.isEmpty()) {
        setText(row, col, text.wideView());
        return;
    }
    // byte texts of any table are Windows-1251 without separators: they are
    // kept as they are
    emptyForWrite(row, col);
    const qsizetype start = edits_.size();
    if (start + text.size() >= qsizetype(CellRef::kEdited)) {
        setText(row, col, text.toString());
        return;
    }
    edits_.append(text.bytes(), text.size());
    place(row, col, CellRef{uint32_t(start) | CellRef::kEdited, uint32_t(text.size())});
}

void CellTable::writeBlock(int row, int col, const CellTable& block) {
    const bool held = compactionHeld_;
    // the offsets into the added bytes hold while nothing compacts
    compactionHeld_ = true;
    const qsizetype base = edits_.size();
    const bool whole =
        block.arena_.size() > 0 && base + block.arena_.size() < qsizetype(CellRef::kEdited);
    if (whole)
        edits_.append(block.arena_);
    if (notes_.to) {
        notes_.to->reserve(notes_.to->size() +
                           size_t(block.rowCount()) * size_t(block.columnCount()));
    }
    qsizetype kept = 0;
    for (int c = 0; c < block.columnCount(); ++c) {
        const Column& from = block.columns_[size_t(c)];
        for (int r = 0; r < block.rowCount(); ++r) {
            const CellRef f = block.refIn(from, block.idAt(r));
            if (!whole || f.isEmpty() || f.isWide() || f.isEdited()) {
                copyText(row + r, col + c, block.textOf(f));
                continue;
            }
            // what emptyForWrite does, in line: a block is written a cell at a
            // time, hundreds of thousands of them, and nothing compacts here
            // (through emptyForWrite and its calls the block's writing took
            // twice as long)
            const uint32_t id = idAt(row + r);
            if (log_)
                log_->push_back({row + r, col + c, text(row + r, col + c)});
            if (notes_.to)
                notes_.to->push_back({id, col + c});
            Column& column = columns_[size_t(col + c)];
            clearCell(column, id);
            place(column, id, CellRef{uint32_t(base + f.offset) | CellRef::kEdited, f.length});
            kept += f.length;
        }
    }
    // bytes of the block that no cell took (cells written over in the block)
    if (whole)
        garbageBytes_ += block.arena_.size() - kept;
    compactionHeld_ = held;
    compactIfWasteful();
}

void CellTable::reserveEdits(qsizetype bytes) {
    if (bytes <= 0 || edits_.capacity() - edits_.size() >= bytes)
        return;
    edits_.reserve(edits_.size() + bytes);
    // the pages not yet written
    large_pages::advise(edits_.data() + edits_.size(), size_t(bytes));
}

CellTable::BulkWriter::BulkWriter(CellTable& table, int col) : table_(table), col_(col) {
    table_.compactionHeld_ = true;
}

CellTable::BulkWriter::~BulkWriter() {
    table_.compactionHeld_ = false;
    table_.compactIfWasteful();
}

void CellTable::BulkWriter::setAscii(int row, const char* ascii, qsizetype length) {
    table_.writeAscii(row, col_, ascii, length);
}

void CellTable::BulkWriter::clear(int row) {
    table_.setText(row, col_, QStringView());
}

// Rebuilds the edits from the live cells once they hold more dead bytes than
// live ones.
void CellTable::compactIfWasteful() {
    if (compactionHeld_ || garbageBytes_ < gCompactionThreshold ||
        garbageBytes_ < edits_.size() / 2)
        return;
    Bytes fresh;
    fresh.reserve(edits_.size() - garbageBytes_);
    const auto move = [&](CellRef& cell) {
        if (cell.isEmpty() || cell.isWide() || !cell.isEdited())
            return;
        const qsizetype at = fresh.size();
        fresh.append(edits_.constData() + (cell.offset & ~CellRef::kEdited),
                     qsizetype(cell.length));
        cell.offset = uint32_t(at) | CellRef::kEdited;
    };
    // the cells of taken rows stay in the columns; taken columns need a turn
    for (Column& column : columns_)
        forEachWritten(column, move);
    for (auto& [key, column] : takenColumns_)
        forEachWritten(column, move);
    edits_ = std::move(fresh);
    garbageBytes_ = 0;
}

void CellTable::setRowCount(int n) {
    n = std::max(n, 0);
    if (n < rowCount()) {
        removeRows(n, rowCount() - n);
    } else if (n > rowCount()) {
        insertRows(rowCount(), n - rowCount());
    }
}

void CellTable::makeOrder() {
    if (orderMade_)
        return;
    order_.resize(plainRows_);
    for (uint32_t r = 0; r < plainRows_; ++r)
        order_[r] = plainId(int(r));
    orderMade_ = true;
}

void CellTable::dropOrderIfPlain() {
    if (!orderMade_)
        return;
    const size_t n = order_.size();
    // a run of ids on top, then a run of ids from another on
    size_t top = 0;
    if (n > 0 && order_[0] != 0) {
        const uint32_t topFirst = order_[0];
        while (top < n && order_[top] == topFirst + top)
            ++top;
    }
    const uint32_t bodyFirst = top < n ? order_[top] : 0;
    for (size_t r = top; r < n; ++r) {
        if (order_[r] != bodyFirst + (r - top))
            return;
    }
    topFirstId_ = top > 0 ? order_[0] : 0;
    bodyFirstId_ = bodyFirst;
    topRows_ = uint32_t(top);
    plainRows_ = uint32_t(n);
    order_ = RowOrder();
    orderMade_ = false;
}

void CellTable::putRowsInIdOrder(int first) {
    const auto from = uint32_t(std::max(first, 0));
    if (from >= uint32_t(rowCount()))
        return;
    if (!orderMade_ && from >= topRows_)
        return;  // ids 0 on in their order already
    makeOrder();
    // the ids there, as bits, then written out in turn
    std::vector<uint64_t> present((size_t(nextRowId_) + 63) / 64);
    for (size_t r = from; r < order_.size(); ++r)
        present[order_[r] / 64] |= uint64_t(1) << (order_[r] % 64);
    size_t r = from;
    for (size_t w = 0; w < present.size(); ++w) {
        for (uint64_t bits = present[w]; bits != 0; bits &= bits - 1)
            order_[r++] = uint32_t(w * 64 + unsigned(std::countr_zero(bits)));
    }
    dropOrderIfPlain();
}

void CellTable::insertRows(int at, int n) {
    if (n <= 0)
        return;
    if (!orderMade_) {
        const auto place = uint32_t(at);
        const auto count = uint32_t(n);
        if (topRows_ == 0 && place == plainRows_ && nextRowId_ == bodyFirstId_ + plainRows_) {
            // rows added after the rows of ids in turn: their ids go on
            nextRowId_ += count;
            plainRows_ += count;
            return;
        }
        if (place == topRows_ && (topRows_ == 0 || topFirstId_ + topRows_ == nextRowId_)) {
            // rows on top (a header row), or more right after them
            if (topRows_ == 0)
                topFirstId_ = nextRowId_;
            nextRowId_ += count;
            topRows_ += count;
            plainRows_ += count;
            return;
        }
        makeOrder();
    }
    std::vector<uint32_t> ids(static_cast<size_t>(n));
    for (auto& id : ids)
        id = newRowId();
    order_.insert(order_.begin() + at, ids.begin(), ids.end());
}

void CellTable::removeRows(int at, int n) {
    if (n <= 0)
        return;
    for (int r = at; r < at + n; ++r) {
        const uint32_t id = idAt(r);
        for (Column& column : columns_)
            clearCell(column, id);
    }
    removePlaces(at, n);
    if (rowCount() == 0 && takenRows_.empty() && takenRowRuns_.empty() && takenColumns_.empty()) {
        // nothing refers to the old ids any more: start afresh
        for (Column& column : columns_)
            column = Column{};
        blockStart_ = BlockStarts();
        rowStart_ = RowStarts();
        nextRowId_ = 0;
        order_ = RowOrder();
        orderMade_ = false;
        plainRows_ = topRows_ = topFirstId_ = bodyFirstId_ = 0;
        asLoaded_ = LoadedBits();
        loadedFields_ = 0;
        edits_.clear();
        garbageBytes_ = 0;
        wide_.clear();
        freeWide_.clear();
    }
}

void CellTable::removePlaces(int at, int n) {
    if (orderMade_) {
        order_.erase(order_.begin() + at, order_.begin() + at + n);
    } else if (uint32_t(at) >= topRows_ && uint32_t(at + n) == plainRows_) {
        plainRows_ = uint32_t(at);  // the last rows: the order stands
    } else if (uint32_t(at) == topRows_) {
        // the first rows below the top ones: the ids there start further on
        bodyFirstId_ += uint32_t(n);
        plainRows_ -= uint32_t(n);
    } else {
        makeOrder();
        order_.erase(order_.begin() + at, order_.begin() + at + n);
    }
}

void CellTable::permuteRows(int first, std::span<const int> order) {
    makeOrder();
    std::vector<uint32_t> ids(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        ids[i] = order_[size_t(first + order[i])];
    std::copy(ids.begin(), ids.end(), order_.begin() + first);
}

void CellTable::beginIdSort(const TakenOrder& replaced) {
    // the places read as the ids of a load meanwhile, all of them rows' ids
    order_ = RowOrder();
    orderMade_ = false;
    plainRows_ = uint32_t(replaced.size());
    topRows_ = topFirstId_ = bodyFirstId_ = 0;
}

void CellTable::setColumnCount(int n) {
    n = std::max(n, 0);
    if (n < columnCount()) {
        removeColumns(n, columnCount() - n);
    } else if (n > columnCount()) {
        insertColumns(columnCount(), n - columnCount());
    }
}

void CellTable::insertColumns(int at, int n) {
    if (n <= 0)
        return;
    columnsMoveAt(at);
    columns_.insert(columns_.begin() + at, size_t(n), Column{});
}

void CellTable::removeColumns(int at, int n) {
    if (n <= 0)
        return;
    columnsMoveAt(at);
    for (int c = at; c < at + n; ++c)
        releaseColumn(columns_[size_t(c)]);
    columns_.erase(columns_.begin() + at, columns_.begin() + at + n);
}

void CellTable::moveColumn(int from, int to) {
    if (from == to)
        return;
    columnsMoveAt(std::min(from, to));
    if (from < to) {
        std::rotate(columns_.begin() + from, columns_.begin() + from + 1,
                    columns_.begin() + to + 1);
    } else {
        std::rotate(columns_.begin() + to, columns_.begin() + from, columns_.begin() + from + 1);
    }
}

// ---- taking changes back ------------------------------------------------------

CellTable CellTable::snapshot() const {
    CellTable copy;
    copy.arena_ = arena_;
    copy.blockStart_ = blockStart_;
    copy.rowStart_ = rowStart_;
    copy.edits_ = edits_;
    copy.wide_ = wide_;
    copy.freeWide_ = freeWide_;
    copy.wideBytes_ = wideBytes_;
    copy.garbageBytes_ = garbageBytes_;
    copy.columns_ = columns_;
    copy.order_ = order_;
    copy.orderMade_ = orderMade_;
    copy.plainRows_ = plainRows_;
    copy.topRows_ = topRows_;
    copy.topFirstId_ = topFirstId_;
    copy.bodyFirstId_ = bodyFirstId_;
    copy.nextRowId_ = nextRowId_;
    copy.asLoaded_ = asLoaded_;
    copy.loadedFields_ = loadedFields_;
    return copy;
}

QByteArrayView CellTable::loadedRecords(int row, int fields, int& count) const {
    count = 0;
    if (fields != loadedFields_ || fields <= 0 || fields > columnCount())
        return {};
    const uint32_t first = idAt(row);
    if (!isAsLoaded(first))
        return {};
    int n = 1;
    while (row + n < rowCount() && idAt(row + n) == first + uint32_t(n) &&
           isAsLoaded(first + uint32_t(n)))
        ++n;
    const uint32_t last = first + uint32_t(n - 1);
    // A record as loaded has a cell of text, and its empty cells are each
    // one ';': its first cell of text stands as many bytes into it as there
    // are cells before it, and its last is followed by a ';' for itself and
    // for each cell after it, and CR LF.
    qsizetype begin = -1;
    for (int c = 0; c < fields && begin < 0; ++c) {
        const CellRef cell = refById(first, c);
        if (!cell.isEmpty())
            begin = qsizetype(cell.offset) - c;
    }
    qsizetype end = -1;
    for (int c = fields - 1; c >= 0 && end < 0; --c) {
        const CellRef cell = refById(last, c);
        if (!cell.isEmpty())
            end = qsizetype(cell.offset) + qsizetype(cell.length) + (fields - c) + 2;
    }
    // (a record as loaded has a cell of text; without one it goes cell by cell)
    if (begin < 0 || end < 0 || end > arena_.size())
        return {};
    count = n;
    return QByteArrayView(arena_.constData() + begin, end - begin);
}

std::vector<int> CellTable::rowsOfIds(std::span<const uint32_t> ids) const {
    std::vector<int> rows(ids.size(), -1);
    if (!orderMade_) {
        // each id's place follows from the id
        const uint32_t body = plainRows_ - topRows_;  // ids bodyFirstId_ on, this many
        for (size_t i = 0; i < ids.size(); ++i) {
            const uint32_t id = ids[i];
            if (id >= topFirstId_ && id - topFirstId_ < topRows_)
                rows[i] = int(id - topFirstId_);
            else if (id >= bodyFirstId_ && id - bodyFirstId_ < body)
                rows[i] = int(id - bodyFirstId_ + topRows_);
        }
        return rows;
    }
    if (ids.size() <= 4) {
        // a few ids: a search each, over 4 bytes a row
        for (size_t i = 0; i < ids.size(); ++i) {
            const auto at = std::find(order_.begin(), order_.end(), ids[i]);
            if (at != order_.end())
                rows[i] = int(at - order_.begin());
        }
        return rows;
    }
    // more: one walk over the row order, each id's place noted by its id
    std::vector<int> placeOf(nextRowId_, -1);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < nextRowId_)
            placeOf[ids[i]] = 0;
    }
    for (size_t r = 0; r < order_.size(); ++r) {
        int& place = placeOf[order_[r]];
        if (place == 0)
            place = int(r) + 1;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < nextRowId_ && placeOf[ids[i]] > 0)
            rows[i] = placeOf[ids[i]] - 1;
    }
    return rows;
}

CellTable::TakenOrder::TakenOrder(size_t n, uint32_t bound) : size_(n), width_(widthFor(bound)) {
    // the bits, and the 8 bytes that an id's read from its last byte may touch
    packed_.resize(packedSize(n, width_) + sizeof(uint64_t));
}

void CellTable::TakenOrder::setBlock(size_t b, const uint32_t* ids) {
    unsigned char* p = packed_.data() + b * kBlock * width_ / 8;
    uint64_t word = 0;
    unsigned used = 0;  // bits of word taken
    for (size_t i = 0; i < kBlock; ++i) {
        const uint64_t id = ids[i];
        word |= id << used;
        used += width_;
        if (used >= 64) {
            std::memcpy(p, &word, sizeof word);
            p += sizeof word;
            used -= 64;
            word = used > 0 ? id >> (width_ - used) : 0;
        }
    }
}

void CellTable::TakenOrder::getBlock(size_t b, uint32_t* ids) const {
    const unsigned char* p = packed_.data() + b * kBlock * width_ / 8;
    const uint64_t m = mask();
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    unsigned used = 0;  // bits of word read
    for (size_t i = 0; i < kBlock; ++i) {
        uint64_t id = word >> used;
        used += width_;
        if (used >= 64) {
            p += sizeof word;
            used -= 64;
            if (i + 1 < kBlock || used > 0)
                std::memcpy(&word, p, sizeof word);
            if (used > 0)
                id |= word << (width_ - used);
        }
        ids[i] = uint32_t(id & m);
    }
}

unsigned CellTable::TakenOrder::widthFor(uint32_t bound) {
    return std::max(1u, unsigned(std::bit_width(bound > 0 ? bound - 1 : 0u)));
}

CellTable::TakenOrder CellTable::rowOrder() const {
    const size_t n = size_t(rowCount());
    TakenOrder order(n, nextRowId_);
    if (orderMade_) {
        // whole blocks straight from the array
        const size_t whole = n / TakenOrder::kBlock;
        for (size_t b = 0; b < whole; ++b)
            order.setBlock(b, order_.data() + b * TakenOrder::kBlock);
        for (size_t i = whole * TakenOrder::kBlock; i < n; ++i)
            order.setId(i, order_[i]);
        return order;
    }
    order.fillBlocks([&](uint32_t* ids, size_t first, size_t count) {
        for (size_t i = 0; i < count; ++i)
            ids[i] = plainId(int(first + i));
    });
    return order;
}

bool CellTable::exchangeRowOrder(TakenOrder& order) {
    if (order.size() != size_t(rowCount()) || order.isEmpty())
        return false;
    makeOrder();
    // an id given since the copy was made may need wider ones
    if (TakenOrder::widthFor(nextRowId_) > order.width_) {
        TakenOrder wider(order.size(), nextRowId_);
        for (size_t i = 0; i < order.size(); ++i)
            wider.setId(i, order.id(i));
        order = std::move(wider);
    }
    uint32_t kept[TakenOrder::kBlock];
    order.fillBlocks([&](uint32_t* ids, size_t first, size_t count) {
        order.readIds(first, count, kept);
        std::copy_n(order_.begin() + first, count, ids);
        std::copy_n(kept, count, order_.begin() + first);
    });
    return true;
}

bool CellTable::hasRowOrder(const TakenOrder& order) const {
    if (order.size() != size_t(rowCount()))
        return false;
    for (size_t i = 0; i < order.size(); ++i) {
        if (order.id(i) != idAt(int(i)))
            return false;
    }
    return true;
}

CellTable::TakenRow CellTable::takeRow(int at) {
    const uint32_t id = idAt(at);
    removePlaces(at, 1);
    takenRows_.insert(id);
    return TakenRow{id};
}

bool CellTable::putRowBack(int at, TakenRow& row) {
    if (takenRows_.erase(row.id) == 0)
        return false;
    const auto place = uint32_t(at);
    const uint32_t body = plainRows_ - topRows_;
    if (!orderMade_ && place == topRows_ && (body == 0 || row.id + 1 == bodyFirstId_)) {
        bodyFirstId_ = row.id;  // back before the rows below the top ones
        ++plainRows_;
    } else if (!orderMade_ && place == plainRows_ && place > topRows_ &&
               row.id == bodyFirstId_ + body) {
        ++plainRows_;  // back after the last row
    } else {
        makeOrder();
        order_.insert(order_.begin() + at, row.id);
    }
    row = TakenRow{};
    return true;
}

void CellTable::dropTakenRow(TakenRow& row) {
    if (takenRows_.erase(row.id) == 0)
        return;
    for (Column& column : columns_)
        clearCell(column, row.id);
    row = TakenRow{};
}

CellTable::TakenRows CellTable::takeLastRows(int at) {
    const uint64_t key = nextTakenKey_++;
    makeOrder();
    takenRowRuns_.emplace(key, RowOrder(order_.begin() + at, order_.end()));
    order_.erase(order_.begin() + at, order_.end());
    return TakenRows{key};
}

int CellTable::takenRowCount(const TakenRows& rows) const {
    const auto found = takenRowRuns_.find(rows.key);
    return found == takenRowRuns_.end() ? 0 : int(found->second.size());
}

bool CellTable::putLastRowsBack(TakenRows& rows) {
    const auto found = takenRowRuns_.find(rows.key);
    if (found == takenRowRuns_.end())
        return false;
    makeOrder();
    order_.insert(order_.end(), found->second.begin(), found->second.end());
    takenRowRuns_.erase(found);
    rows = TakenRows{};
    return true;
}

void CellTable::dropTakenRows(TakenRows& rows) {
    const auto found = takenRowRuns_.find(rows.key);
    if (found == takenRowRuns_.end())
        return;
    for (const uint32_t id : found->second) {
        for (Column& column : columns_)
            clearCell(column, id);
    }
    takenRowRuns_.erase(found);
    rows = TakenRows{};
}

CellTable::TakenColumn CellTable::takeColumn(int at) {
    columnsMoveAt(at);
    const uint64_t key = nextTakenKey_++;
    takenColumns_.emplace(key, std::move(columns_[size_t(at)]));
    columns_.erase(columns_.begin() + at);
    return TakenColumn{key};
}

bool CellTable::putColumnBack(int at, TakenColumn& column) {
    const auto found = takenColumns_.find(column.key);
    if (found == takenColumns_.end())
        return false;
    columnsMoveAt(at);
    columns_.insert(columns_.begin() + at, std::move(found->second));
    takenColumns_.erase(found);
    column = TakenColumn{};
    return true;
}

void CellTable::dropTakenColumn(TakenColumn& column) {
    const auto found = takenColumns_.find(column.key);
    if (found == takenColumns_.end())
        return;
    releaseColumn(found->second);
    takenColumns_.erase(found);
    column = TakenColumn{};
}

qsizetype CellTable::cellBytes(const CellRef& cell) const {
    if (cell.isEmpty())
        return 0;
    if (cell.isWide())
        return wide_[cell.offset].size() * qsizetype(sizeof(QChar));
    return cell.isEdited() ? qsizetype(cell.length) : 0;  // the arena is there anyway
}

qsizetype CellTable::keptBytes(const TakenRow& row) const {
    if (!takenRows_.contains(row.id))
        return 0;
    qsizetype bytes = 0;
    for (const Column& column : columns_)
        bytes += cellBytes(refIn(column, row.id));
    return bytes;
}

qsizetype CellTable::keptBytes(const TakenColumn& column) const {
    const auto found = takenColumns_.find(column.key);
    if (found == takenColumns_.end())
        return 0;
    return columnBytes(found->second);
}

// The memory a column holds and the texts of its written cells; the texts of a
// loaded journal stay in its arena.
qsizetype CellTable::columnBytes(const Column& column) const {
    const auto held = [](size_t bytes) {
        return bytes == 0 ? 0 : qsizetype(large_pages::heldBytes(bytes));
    };
    // an escaped cell's entry: its key and reference, the link and the bucket
    constexpr qsizetype kEntryBytes = sizeof(uint32_t) + sizeof(CellRef) + 2 * sizeof(void*);
    qsizetype bytes = held(column.refs.capacity() * sizeof(CellRef)) +
                      held(column.offsets.capacity() * sizeof(uint16_t)) +
                      qsizetype(column.small.capacity()) +
                      qsizetype(column.escaped.size()) * kEntryBytes;
    forEachWritten(column, [&](const CellRef& cell) { bytes += cellBytes(cell); });
    return bytes;
}

CellTable::Builder::Builder(Bytes arena) : arena_(std::move(arena)) {}

void CellTable::Builder::beginRow() {
    if (rows_ > 0)
        endRow(-1);
    rowStart_ = -1;
    startRow();
}

void CellTable::Builder::beginRowAt(qsizetype at) {
    if (rows_ > 0)
        endRow(at);
    rowStart_ = at;
    startRow();
}

void CellTable::Builder::startRow() {
    ++rows_;
    col_ = 0;
    if (uint32_t(rows_ - 1) % kBlockRows == 0) {
        blockStarts_.push_back(0);
        blockStarted_ = false;
    }
    rowStarts_.push_back(0);
    rowStarted_ = false;
}

void CellTable::Builder::addCell(qsizetype offset, qsizetype length) {
    const size_t col = size_t(col_++);
    if (col >= columns_.size())
        columns_.resize(col + 1);
    if (length == 0)
        return;
    Column& column = columns_[col];
    const auto id = uint32_t(rows_ - 1);
    const CellRef cell{uint32_t(offset), uint32_t(length)};
    if (column.full) {
        column.refs.resize(id);
        column.refs.push_back(cell);
        return;
    }
    if (!blockStarted_) {
        blockStarts_.back() = uint32_t(offset);
        blockStarted_ = true;
    }
    if (!rowStarted_) {
        // a row that starts too far into its block keeps 0: its cells are
        // farther still from that, and escaped
        const qsizetype rowStart = offset - qsizetype(blockStarts_.back());
        if (rowStart >= 0 && rowStart < Column::kEmpty)
            rowStarts_.back() = uint16_t(rowStart);
        rowStarted_ = true;
    }
    // the short form holds a cell that lies near its row's start and ends
    // where a reader finds its end
    const qsizetype within = offset - qsizetype(blockStarts_.back()) - qsizetype(rowStarts_.back());
    const qsizetype end = offset + length;
    // (read through constData: the arena's buffer may be shared, and must not be copied)
    const char* bytes = arena_.constData();
    const bool ends =
        end == arena_.size() ||
        (end < arena_.size() && (bytes[end] == ';' || bytes[end] == '\r' || bytes[end] == '\n'));
    if (within >= 0 && within < Column::kEscaped && ends) {
        // a cell far into its row takes wide offsets for the column
        if (within > column.maxOffset())
            column.widen();
        column.appendOffset(id, uint16_t(within));
        return;
    }
    column.appendOffset(id, Column::kEscaped);
    column.escaped.emplace(id, cell);
    if (tooManyEscaped(column))
        makeFull(column, blockStarts_, rowStarts_, arena_);
}

void CellTable::Builder::endRow(qsizetype next) {
    // The line [rowStart_, next) holds the row's cells, one ';' between
    // each two: a record as loaded when a ';' follows the last cell and CR
    // LF ends the line. Its bytes before CR LF are then the texts and one
    // ';' a cell: more of them than cells when some cell holds text.
    if (rowStart_ < 0 || next < 0 || col_ == 0)
        return;
    const qsizetype content = next - 2 - rowStart_;
    const char* bytes = arena_.constData();
    if (content <= col_ || bytes[next - 3] != ';' || bytes[next - 2] != '\r' ||
        bytes[next - 1] != '\n')
        return;
    if (loadedFields_ == 0)
        loadedFields_ = col_;
    if (col_ != loadedFields_)
        return;
    const auto id = uint32_t(rows_ - 1);
    if (asLoaded_.size() <= id >> 6)
        asLoaded_.resize((id >> 6) + 1);
    asLoaded_[id >> 6] |= uint64_t(1) << (id & 63);
}

CellTable CellTable::Builder::finish(int minColumns) {
    // the last line ends at the arena's end
    if (rows_ > 0)
        endRow(rowStart_ < 0 ? -1 : arena_.size());
    CellTable table;
    table.asLoaded_ = std::move(asLoaded_);
    table.loadedFields_ = loadedFields_;
    table.arena_ = std::move(arena_);
    table.blockStart_ = std::move(blockStarts_);
    table.rowStart_ = std::move(rowStarts_);
    table.columns_ = std::move(columns_);
    if (table.columnCount() < minColumns)
        table.columns_.resize(size_t(minColumns));
    // the rows stand in the order of their ids: no array for it yet
    table.plainRows_ = uint32_t(rows_);
    table.nextRowId_ = uint32_t(rows_);
    return table;
}
