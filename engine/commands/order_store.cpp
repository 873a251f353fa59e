#include "order_store.h"

#include <QDir>
#include <QHash>
#include <QTemporaryFile>
#include <algorithm>

namespace {

// One seed for every run, so that a hash means the same bytes whenever it is
// worked out.
constexpr size_t kSeed = 0x6f72646572;

size_t hashOf(QByteArrayView bytes) {
    return qHash(bytes, kSeed);
}

// Read and written unbuffered: each order goes to the system and comes from
// it whole, never from a copy of the file's bytes kept here.
class UnbufferedFile : public QTemporaryFile {
  public:
    using QTemporaryFile::QTemporaryFile;
    bool openUnbuffered() { return open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

}  // namespace

OrderStore::OrderStore() = default;

OrderStore::~OrderStore() = default;

QString OrderStore::fileName() const {
    return file_ ? file_->fileName() : QString();
}

bool OrderStore::open() {
    if (file_)
        return true;
    auto file =
        std::make_unique<UnbufferedFile>(QDir::tempPath() + QStringLiteral("/journal-undo-XXXXXX"));
    if (!file->openUnbuffered())
        return false;
    file_ = std::move(file);
    return true;
}

OrderStore::Place OrderStore::put(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    const qint64 size = bytes.size();
    const qint64 offset = take(size);
    if (!writeAt(offset, bytes)) {
        giveBack(offset, size);
        return {};
    }
    length_ = std::max(length_, offset + size);
    held_ += size;
    return {offset, size, hashOf(bytes)};
}

bool OrderStore::get(const Place& place, char* into) {
    return place.isValid() && place.offset + place.size <= end_ &&
           readAt(place.offset, into, place.size) &&
           hashOf(QByteArrayView(into, place.size)) == place.hash;
}

void OrderStore::release(const Place& place) {
    if (!place.isValid())
        return;
    held_ -= place.size;
    giveBack(place.offset, place.size);
}

qint64 OrderStore::take(qint64 size) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < size)
            continue;
        const qint64 offset = it->first;
        const qint64 left = it->second - size;
        free_.erase(it);
        if (left > 0)
            free_.emplace(offset + size, left);
        return offset;
    }
    const qint64 offset = end_;
    end_ += size;
    return offset;
}

void OrderStore::shrink() {
    // the file keeps its length when it cannot be cut: its room is free all the same
    if (length_ > end_ && truncate(end_))
        length_ = end_;
}

// The room joins the free room beside it; free room at the end of the room
// in use leaves it.
void OrderStore::giveBack(qint64 offset, qint64 size) {
    auto next = free_.lower_bound(offset);
    if (next != free_.end() && offset + size == next->first) {
        size += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        const auto before = std::prev(next);
        if (before->first + before->second == offset) {
            offset = before->first;
            size += before->second;
            free_.erase(before);
        }
    }
    if (offset + size < end_) {
        free_.emplace(offset, size);
        return;
    }
    end_ = offset;
}

bool OrderStore::writeAt(qint64 offset, QByteArrayView bytes) {
    return open() && file_->seek(offset) &&
           file_->write(bytes.data(), bytes.size()) == bytes.size();
}

bool OrderStore::readAt(qint64 offset, char* into, qint64 size) {
    return file_ && file_->seek(offset) && file_->read(into, size) == size;
}

bool OrderStore::truncate(qint64 size) {
    return file_ && file_->resize(size);
}
