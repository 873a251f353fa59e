#include "cell_table.h"

#include <algorithm>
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
        const CellRef r = refIn(column, order_[size_t(row)]);
        total += r.isWide() ? wide_[r.offset].size() : qsizetype(r.length);
    }
    return total;
}

// An escaped cell's entry costs about 40 bytes (its node and its bucket), the
// full form 6 bytes more than the offsets for every row: a column turns full
// once one cell in 16 is escaped, while its list of them still takes less
// than the full form would. A pass that writes a few cells in a hundred (the
// block dates of a journal mostly dated already) leaves the column short.
bool CellTable::tooManyEscaped(const Column& column) {
    return column.escaped.size() > 64 + column.offsets.size() / 16;
}

void CellTable::makeFull(Column& column, const BlockStarts& blockStarts, const Bytes& arena) {
    Refs refs(column.offsets.size());
    for (size_t id = 0; id < refs.size(); ++id)
        refs[id] = refIn(column, uint32_t(id), blockStarts, arena);
    column.refs = std::move(refs);
    column.offsets = Offsets();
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
            column.offsets.resize(size, Column::kEmpty);
    }
    if (column.full) {
        column.refs[id] = cell;
        return;
    }
    uint16_t& offset = column.offsets[id];
    if (cell.isEmpty()) {
        if (offset == Column::kEscaped)
            column.escaped.erase(id);
        offset = Column::kEmpty;
        return;
    }
    // written cells refer to the edits or the side list: escaped
    offset = Column::kEscaped;
    column.escaped.insert_or_assign(id, cell);
    if (tooManyEscaped(column))
        makeFull(column, blockStart_, arena_);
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
    uint16_t& offset = column.offsets[id];
    if (offset == Column::kEscaped) {
        const auto found = column.escaped.find(id);
        release(found->second);
        column.escaped.erase(found);
    }
    offset = Column::kEmpty;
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
    if (notes_.to)
        notes_.to->push_back({order_[size_t(row)], col});
    clearCell(columns_[size_t(col)], order_[size_t(row)]);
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
    if (text.isEmpty() && order_[size_t(row)] >= columns_[size_t(col)].size())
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
            const CellRef f = block.refIn(from, block.order_[size_t(r)]);
            if (!whole || f.isEmpty() || f.isWide() || f.isEdited()) {
                copyText(row + r, col + c, block.textOf(f));
                continue;
            }
            // what emptyForWrite does, in line: a block is written a cell at a
            // time, hundreds of thousands of them, and nothing compacts here
            // (through emptyForWrite and its calls the block's writing took
            // twice as long)
            const uint32_t id = order_[size_t(row + r)];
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

void CellTable::insertRows(int at, int n) {
    if (n <= 0)
        return;
    std::vector<uint32_t> ids(static_cast<size_t>(n));
    for (auto& id : ids)
        id = newRowId();
    order_.insert(order_.begin() + at, ids.begin(), ids.end());
}

void CellTable::removeRows(int at, int n) {
    if (n <= 0)
        return;
    for (int r = at; r < at + n; ++r) {
        const uint32_t id = order_[size_t(r)];
        for (Column& column : columns_)
            clearCell(column, id);
    }
    order_.erase(order_.begin() + at, order_.begin() + at + n);
    if (order_.empty() && takenRows_.empty() && takenRowRuns_.empty() && takenColumns_.empty()) {
        // nothing refers to the old ids any more: start afresh
        for (Column& column : columns_)
            column = Column{};
        blockStart_ = BlockStarts();
        nextRowId_ = 0;
        asLoaded_ = LoadedBits();
        loadedFields_ = 0;
        edits_.clear();
        garbageBytes_ = 0;
        wide_.clear();
        freeWide_.clear();
    }
}

void CellTable::permuteRows(int first, std::span<const int> order) {
    std::vector<uint32_t> ids(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        ids[i] = order_[size_t(first + order[i])];
    std::copy(ids.begin(), ids.end(), order_.begin() + first);
}

void CellTable::permuteRows(int first, std::span<const int> order, TakenOrder& replaced) {
    replaced = rowOrder();
    for (size_t i = 0; i < order.size(); ++i)
        order_[size_t(first) + i] = replaced.id(size_t(first + order[i]));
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
    copy.edits_ = edits_;
    copy.wide_ = wide_;
    copy.freeWide_ = freeWide_;
    copy.wideBytes_ = wideBytes_;
    copy.garbageBytes_ = garbageBytes_;
    copy.columns_ = columns_;
    copy.order_ = order_;
    copy.nextRowId_ = nextRowId_;
    copy.asLoaded_ = asLoaded_;
    copy.loadedFields_ = loadedFields_;
    return copy;
}

QByteArrayView CellTable::loadedRecords(int row, int fields, int& count) const {
    count = 0;
    if (fields != loadedFields_ || fields <= 0 || fields > columnCount())
        return {};
    const uint32_t first = order_[size_t(row)];
    if (!isAsLoaded(first))
        return {};
    int n = 1;
    while (row + n < rowCount() && order_[size_t(row + n)] == first + uint32_t(n) &&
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

CellTable::TakenOrder CellTable::rowOrder() const {
    TakenOrder order;
    order.width_ = nextRowId_ <= (uint32_t(1) << 24) ? 3 : 4;
    order.packed_.resize(order_.size() * order.width_);
    for (size_t i = 0; i < order_.size(); ++i)
        order.setId(i, order_[i]);
    return order;
}

bool CellTable::exchangeRowOrder(TakenOrder& order) {
    if (order.size() != order_.size() || order.isEmpty())
        return false;
    // an id written since the copy was made may need a wider one
    if (order.width_ < 4 && nextRowId_ > (uint32_t(1) << 24)) {
        TakenOrder wider;
        wider.width_ = 4;
        wider.packed_.resize(order.size() * 4);
        for (size_t i = 0; i < order.size(); ++i)
            wider.setId(i, order.id(i));
        order = std::move(wider);
    }
    for (size_t i = 0; i < order_.size(); ++i) {
        const uint32_t kept = order.id(i);
        order.setId(i, order_[i]);
        order_[i] = kept;
    }
    return true;
}

bool CellTable::hasRowOrder(const TakenOrder& order) const {
    if (order.size() != order_.size())
        return false;
    for (size_t i = 0; i < order_.size(); ++i) {
        if (order.id(i) != order_[i])
            return false;
    }
    return true;
}

CellTable::TakenRow CellTable::takeRow(int at) {
    const uint32_t id = order_[size_t(at)];
    order_.erase(order_.begin() + at);
    takenRows_.insert(id);
    return TakenRow{id};
}

bool CellTable::putRowBack(int at, TakenRow& row) {
    if (takenRows_.erase(row.id) == 0)
        return false;
    order_.insert(order_.begin() + at, row.id);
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
    // the short form holds a cell that lies near its block's start and ends
    // where a reader finds its end
    const qsizetype within = offset - qsizetype(blockStarts_.back());
    const qsizetype end = offset + length;
    // (read through constData: the arena's buffer may be shared, and must not be copied)
    const char* bytes = arena_.constData();
    const bool ends =
        end == arena_.size() ||
        (end < arena_.size() && (bytes[end] == ';' || bytes[end] == '\r' || bytes[end] == '\n'));
    column.offsets.resize(id, Column::kEmpty);
    if (within >= 0 && within < Column::kEscaped && ends) {
        column.offsets.push_back(uint16_t(within));
        return;
    }
    column.offsets.push_back(Column::kEscaped);
    column.escaped.emplace(id, cell);
    if (tooManyEscaped(column))
        makeFull(column, blockStarts_, arena_);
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
    table.columns_ = std::move(columns_);
    if (table.columnCount() < minColumns)
        table.columns_.resize(size_t(minColumns));
    table.order_.reserve(size_t(rows_) + 1);  // and room for a header row
    table.order_.resize(size_t(rows_));
    std::iota(table.order_.begin(), table.order_.end(), 0u);
    table.nextRowId_ = uint32_t(rows_);
    return table;
}
