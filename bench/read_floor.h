// The read floor that loads and searches are put in proportion to: reading a
// journal file whole, decoding it through the 256-entry table into one UTF-16
// buffer, and noting the offset of every ';' and line-end character. No
// cells. Its buffers take memory as the programs' do (large pages where
// offered).
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>

namespace journal_bench {

// One pass of the floor over the file at path: the number of field ends
// found, or -1 when the file could not be read.
std::ptrdiff_t readFloorPass(const QString& path);
// One pass over each of the files at paths in turn: the field ends found in
// all of them, or -1 when one could not be read.
std::ptrdiff_t readFloorPass(const QStringList& paths);

}  // namespace journal_bench
