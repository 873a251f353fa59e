// Journal files on disk: reading one whole, and replacing one atomically,
// with the clean-up after a save that was interrupted. What the bytes mean is
// the format's part (journal_format.h).
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

#include "file_operations.h"
#include "journal_format.h"

struct JournalFileResult {
    bool ok = false;
    QString error;   // what failed, for the user, when !ok
    QString reason;  // why, in one short sentence without the file's name, when !ok
};

// Reads the whole file into bytes; a file longer than kMaxJournalBytes is
// refused. The reason tells a file held by another program, one without read
// permission and one too large from other failures. A journal whose name is
// missing for the moment a save on a file share puts the new one in place
// is read all the same (see journalBeingPutInPlace): the new one, or the
// name once it holds it again.
JournalFileResult readJournalFile(const QString& path, QByteArray& bytes);
// Whether the journal at path is missing only because a save is putting it
// in place: a client of a file share that replaces a file by removing it and
// then renaming the new one leaves the name empty for that moment, with the
// new journal whole under flushedPathFor(path). The same holds after such a
// save was interrupted there, until the journal's holder loads it again.
bool journalBeingPutInPlace(const QString& path);

// Whether the file at path may be replaced at all: it is not a folder and not
// marked read-only. saveJournalFile checks the same first.
JournalFileResult checkJournalReplaceable(const QString& path);

// The file that path names, symbolic links followed (a relative link from
// the link's folder), as an absolute path; path itself, made absolute, when
// it is no link. A link to a missing file gives that file.
QString resolvedJournalPath(const QString& path);

// Removes what an interrupted save of the journal at path left beside it.
// Where the journal is missing and a whole journal that a save was putting in
// its place is there (flushedPathFor, then replacedPathFor), that one is put
// back under the journal's name first. Only the holder of the journal's lock
// may call it.
void removeInterruptedSave(const QString& path);
// Where a save on a file share puts the flushed new journal before it renames
// it over the journal (replaceFileAtomically's flushedPath): always a whole
// file, the journal's newest when the journal is missing.
QString flushedPathFor(const QString& path);
// Where a save that keeps the journal it replaces (saveJournalFile with keep)
// leaves the old journal when it is interrupted after the exchange: a whole
// file that the next start keeps as a backup (keepInterruptedExchange), never
// removes as a leftover.
QString replacedPathFor(const QString& path);

// Replaces the file at path atomically with what write puts into the file it
// is given; write returns false when it could not write everything. On any
// failure the old file stays as it was. A file marked read-only is never
// replaced.
//
// When path is a symbolic link, the file it names is replaced and the link
// stays. The new bytes go to a temporary file of a fixed name beside that
// file, which is flushed to the disk and renamed over it; then the folder is
// flushed, so that after a power loss the name holds the old bytes or the new
// ones, and the new ones once the save returned. A save that is killed
// leaves that one file; the next save removes it, and never any other file.
// The caller holds the journal's lock (JournalLock), so that no other copy
// saves the same file meanwhile. The disk is changed through
// fileOperations().
//
// keep, when given and the journal is there, keeps the journal replaced under
// keep->as (replaceFileAtomically); its swapPath is the save's own.
JournalFileResult saveJournalFile(const QString& path,
                                  const std::function<bool(QIODevice& file)>& write,
                                  KeepReplaced* keep = nullptr);
// The same with bytes held in memory.
JournalFileResult saveJournalFile(const QString& path, const QByteArray& bytes);
