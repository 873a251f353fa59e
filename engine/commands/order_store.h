// OrderStore: where the history keeps the row orders its steps hold for undo
// and redo (a header sort's order before it, or after it once undone). They go
// into a temporary file of the history's own, made in the system's temporary
// folder on the first order and removed with the store, so that the system's
// file cache holds them rather than the program's memory; a step reads its
// order back when it is undone or done again and lets its room go.
//
// The room of orders let go is used again (the first free stretch long enough
// takes a new order, where the system's pages are already there to be
// written over), and shrink() cuts the file back to its last order in use,
// to nothing when it holds none: the history calls it when it lets steps go.
//
// Each order is written with its length and a hash of its bytes: what comes
// back from a damaged or shortened file is refused, never handed out. A file
// that cannot be made or written refuses the order, which its step then keeps
// in memory. The reads and writes are virtual for tests to make them fail.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <map>
#include <memory>

class QTemporaryFile;

class OrderStore {
  public:
    // Where one order went: its offset in the file, its length and the hash
    // of its bytes.
    struct Place {
        qint64 offset = -1;
        qint64 size = 0;
        size_t hash = 0;
        bool isValid() const { return offset >= 0; }
    };

    OrderStore();
    virtual ~OrderStore();
    OrderStore(const OrderStore&) = delete;
    OrderStore& operator=(const OrderStore&) = delete;

    // Writes bytes into free room of the file (made on the first call); an
    // invalid place when it cannot be made or written.
    Place put(QByteArrayView bytes);
    // Reads the bytes written at place into into, place.size of them; false
    // when they cannot be read whole or are not those written.
    bool get(const Place& place, char* into);
    // Lets the room of place go; the place is not read again.
    void release(const Place& place);
    // Cuts the file back to the end of its last place in use.
    void shrink();

    // The file's length, and the bytes of the places in use within it.
    qint64 fileSize() const { return length_; }
    qint64 heldBytes() const { return held_; }
    // The file's name, empty until it is made.
    QString fileName() const;

  protected:
    // The file's operations, each true when done whole.
    virtual bool writeAt(qint64 offset, QByteArrayView bytes);
    virtual bool readAt(qint64 offset, char* into, qint64 size);
    virtual bool truncate(qint64 size);

  private:
    bool open();
    // Takes size bytes of room: a free stretch's start, or the file's end.
    qint64 take(qint64 size);
    void giveBack(qint64 offset, qint64 size);

    std::unique_ptr<QTemporaryFile> file_;
    std::map<qint64, qint64> free_;  // offset -> length of free room before end_, none touching
    qint64 end_ = 0;                 // the end of the last place in use
    qint64 length_ = 0;              // the file's length
    qint64 held_ = 0;
};
