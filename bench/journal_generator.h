// Journals for the benchmarks: deterministic file bytes of a kvelta or a
// dorvik journal of any number of rows, exactly as the programs read and
// write them (Windows-1251, every field followed by ";", CR LF after each
// record).
//
// The rows look like a service centre's real data: zero-padded serials,
// activation dates in no order across 2005-2025 with about 1% of activation
// texts that are not dates, block dates that match them, model names, owners
// with Cyrillic names and addresses, some empty cells, and one 2,000-character
// cell every 10,000 rows. A million kvelta rows make about 89 MB.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace journal_bench {

enum class JournalKind { Kvelta, Dorvik };

inline constexpr uint64_t kDefaultSeed = 0x4B56454C54413031ull;
inline constexpr int kKveltaFields = 7;
inline constexpr int kDorvikFields = 14;
// Rows between two 2,000-character cells, and the length of such a cell.
inline constexpr int kLongCellEvery = 10'000;
inline constexpr int kLongCellLength = 2'000;

// The journal's file bytes. The same kind, rows and seed always give the same
// bytes.
QByteArray generateJournal(JournalKind kind, int rows, uint64_t seed = kDefaultSeed);

// The name the program gives its current journal: thisyear.csv or dorvik.csv.
QString journalFileName(JournalKind kind);

// Writes bytes to folder/journalFileName(kind), making the folder when it is
// missing; the path written, or the empty string when writing failed.
QString writeJournalFile(const QString& folder, JournalKind kind, const QByteArray& bytes);

// Generates a journal of rows rows into folder/journalFileName(kind). A file
// this function wrote before for the same kind, rows and seed is kept as it
// is (a note beside it records what it holds). The path, or the empty string
// when writing failed.
QString ensureJournalFile(const QString& folder, JournalKind kind, int rows,
                          uint64_t seed = kDefaultSeed);

// A folder of a kvelta journal of rows rows and archiveYears archive years
// from firstYear on, archiveRows rows each, every file from a seed of its own:
// what a search or a summary over every year passes over. Written whole into
// folder once (a folder holding its Archive is taken as it is). The files,
// the current journal first.
QStringList ensureYearsFolder(const QString& folder, int rows, int archiveYears, int archiveRows,
                              int firstYear);

// The sum of the files' sizes.
qint64 bytesOf(const QStringList& files);

}  // namespace journal_bench
