#include "recovery_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "cell_table.h"
#include "file_operations.h"
#include "journal_backup.h"
#include "journal_file.h"
#include "journal_format.h"
#include "journal_lock.h"
#include "journal_paths.h"
#include "services.h"

namespace {

const QLatin1String kRecoverySuffix(".recovery.csv");

// "Archive.": the start of an archive's copy's name, so that an archive
// named as the current journal, or only in letter case apart from it, has a
// copy of its own
QString archiveCopyPrefix() {
    return QLatin1String(kArchiveFolder) + QLatin1Char('.');
}

QString stemOf(const QString& journalPath) {
    QString name = QFileInfo(journalPath).fileName();
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// COPY.loaded beside the copy: how the journal looked on disk when the
// window loaded it ("size;modified ms", or "none" for a journal that was not
// there), so that the save of a restored copy asks as that window's would.
QString loadedNotePath(const QString& copyPath) {
    return copyPath + QStringLiteral(".loaded");
}

QByteArray loadedNote(const std::optional<DiskStamp>& stamp) {
    if (!stamp)
        return QByteArray();
    if (!stamp->exists)
        return "none\n";
    return QByteArray::number(stamp->size) + ';' + QByteArray::number(stamp->modifiedMs) + '\n';
}

std::optional<DiskStamp> readLoadedNote(const QString& copyPath) {
    QFile file(loadedNotePath(copyPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(256).trimmed();
    if (text == "none")
        return DiskStamp{};
    const QList<QByteArray> parts = text.split(';');
    bool sizeOk = false;
    bool timeOk = false;
    const qint64 size = parts.value(0).toLongLong(&sizeOk);
    const qint64 modified = parts.value(1).toLongLong(&timeOk);
    if (parts.size() != 2 || !sizeOk || !timeOk)
        return std::nullopt;
    return DiskStamp{true, size, modified};
}

bool write(const CellTable& cells, const QString& path, const QByteArray& note) {
    makeFolders(QFileInfo(path).absolutePath());
    // the note first: a copy is never newer than what it says of its journal
    if (note.isEmpty())
        fileOperations().remove(loadedNotePath(path));
    else if (!saveJournalFile(loadedNotePath(path), note).ok)
        return false;
    // every column: nothing typed is left out of the copy
    return saveJournalFile(path,
                           [&](QIODevice& file) {
                               return writeJournal(cells, 1, -1,
                                                   [&](const char* data, qsizetype size) {
                                                       return file.write(data, size) == size;
                                                   });
                           })
        .ok;
}

// The name an archive's copy had before archives' copies had names of their
// own: NAME.recovery.csv, as the current journal's.
QString sharedNameCopyPath(const QString& journalPath, const Services& services) {
    return backupFolder(services) + QLatin1Char('/') + stemOf(journalPath) + kRecoverySuffix;
}

// A copy worth offering: its journal gone, or other bytes than the
// journal's, whatever the times of the two (a clock set back makes a journal
// look newer than changes made after it was saved).
bool differsFromJournal(const QString& copy, const QString& journalPath) {
    return !QFileInfo(journalPath).exists() || !sameFileBytes(copy, journalPath);
}

}  // namespace

QString recoveryCopyPath(const QString& journalPath, const Services& services) {
    const bool archive = isInArchiveFolder(journalPath, services);
    return backupFolder(services) + QLatin1Char('/') + (archive ? archiveCopyPrefix() : QString()) +
           stemOf(journalPath) + kRecoverySuffix;
}

QString unloadedGridCopyPath(const JournalProfile& profile, const Services& services) {
    return backupFolder(services) + QLatin1Char('/') + stemOf(profile.dataFile) +
           QStringLiteral(".table") + kRecoverySuffix;
}

void removeInterruptedRecoveryCopy(const QString& journalPath, const Services& services) {
    QStringList copies = {recoveryCopyPath(journalPath, services)};
    // and an archive's copy under the name it had before
    if (copies.front() != sharedNameCopyPath(journalPath, services))
        copies << sharedNameCopyPath(journalPath, services);
    for (const QString& copy : copies) {
        JournalLock lock(copy);
        // a window that has the copy may be writing it right now
        if (lock.acquire() != JournalLock::Result::HeldByOther) {
            removeInterruptedSave(copy);
            removeInterruptedSave(loadedNotePath(copy));
        }
    }
}

std::optional<FoundRecoveryCopy> findRecoveryCopyOf(const QString& journalPath,
                                                    const Services& services) {
    QString copy = recoveryCopyPath(journalPath, services);
    // an archive's copy named by an earlier version
    if (!QFileInfo(copy).isFile() && QFileInfo(journalPath).exists())
        copy = sharedNameCopyPath(journalPath, services);
    const QFileInfo info(copy);
    if (!info.isFile() || !differsFromJournal(copy, journalPath))
        return std::nullopt;
    const QFileInfo journal(journalPath);
    return FoundRecoveryCopy{journalPath, copy, info.lastModified(),
                             journal.exists() ? journal.lastModified() : QDateTime(),
                             readLoadedNote(copy)};
}

QList<FoundRecoveryCopy> findRecoveryCopies(const JournalProfile& profile,
                                            const Services& services) {
    QList<FoundRecoveryCopy> found;
    const QString current = currentJournalPath(profile, services);
    const QString currentCopy = recoveryCopyPath(current, services);
    if (const auto copy = findRecoveryCopyOf(current, services))
        found.append(*copy);
    // a grid that no load filled belongs to no journal: its copy is always worth offering
    const QString tableCopy = unloadedGridCopyPath(profile, services);
    const QFileInfo tableInfo(tableCopy);
    if (tableInfo.isFile())
        found.append({QString(), tableCopy, tableInfo.lastModified(), QDateTime(), std::nullopt});

    const QDir folder(backupFolder(services));
    QStringList names = folder.entryList({QStringLiteral("*") + kRecoverySuffix}, QDir::Files);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (QFileInfo(path).absoluteFilePath() == QFileInfo(currentCopy).absoluteFilePath() ||
            QFileInfo(path).absoluteFilePath() == tableInfo.absoluteFilePath())
            continue;
        const QString stem = name.chopped(kRecoverySuffix.size());
        QString archive;
        if (stem.startsWith(archiveCopyPrefix())) {
            // an archive's copy by its name: offered also when the archive is gone
            const QString archiveName = stem.mid(archiveCopyPrefix().size());
            if (archiveName.isEmpty() || archiveName.contains(QLatin1Char('/')) ||
                archiveName.contains(QLatin1Char('\\')))
                continue;
            archive = findArchiveFile(archiveName, services);
            if (archive.isEmpty() || recoveryCopyPath(archive, services) != path)
                archive = archivePath(archiveName, services);
        } else {
            // a copy under the name that archives' copies had before counts
            // only beside its archive: another program's journal kept in the
            // same folder is none of this program's business
            archive = findArchiveFile(stem.toUpper(), services);
            if (archive.isEmpty() || sharedNameCopyPath(archive, services) != path)
                continue;
        }
        const QFileInfo info(path);
        if (info.isFile() && differsFromJournal(path, archive)) {
            const QFileInfo journal(archive);
            found.append({archive, path, info.lastModified(),
                          journal.exists() ? journal.lastModified() : QDateTime(),
                          readLoadedNote(path)});
        }
    }
    return found;
}

RecoveryChoice askAboutRecoveryCopy(const FoundRecoveryCopy& found, const JournalProfile& profile,
                                    Services& services) {
    const QString written = found.written.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    const QString restore = QStringLiteral("Восстановить");
    const QString remove = QStringLiteral("Удалить");
    // the last button is the one Escape and a closed box press: it keeps the copy
    const QStringList buttons = {restore, remove, QStringLiteral("Не сейчас")};
    QString text = found.journalPath.isEmpty()
                       ? QStringLiteral("Найдена несохранённая таблица от %1.").arg(written)
                       : QStringLiteral("Найдена несохранённая копия журнала %1 от %2.")
                             .arg(QFileInfo(found.journalPath).fileName(), written);
    // the times only tell which of the two the computer's clock saw later
    if (found.journalSaved.isValid() && found.journalSaved > found.written) {
        text += QStringLiteral(
                    " Журнал сохранён позже, %1: сравните копию с ним, прежде чем "
                    "сохранять.")
                    .arg(found.journalSaved.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    }
    text += QStringLiteral(" Восстановить?");
    const int answer = services.choose(text, profile.title, buttons, 0);
    if (buttons.value(answer) == restore)
        return RecoveryChoice::Restore;
    if (buttons.value(answer) == remove &&
        services.question(QStringLiteral("Удалить несохранённые изменения от %1? Их нельзя будет "
                                         "вернуть.")
                              .arg(written),
                          profile.title, remove, QStringLiteral("Отмена"))) {
        return RecoveryChoice::Delete;
    }
    return RecoveryChoice::Keep;
}

RecoveryWriter::RecoveryWriter(QObject* parent) : QObject(parent) {}

RecoveryWriter::~RecoveryWriter() {
    wait();
}

bool RecoveryWriter::take(const QString& path) {
    if (taken_ == path && lock_ && lock_->isHeld())
        return true;
    lock_.reset();
    taken_.clear();
    auto lock = std::make_unique<JournalLock>(path);
    if (lock->acquire() == JournalLock::Result::HeldByOther)
        return false;
    lock_ = std::move(lock);
    taken_ = path;
    return true;
}

bool RecoveryWriter::writeInBackground(const CellTable& cells, const QString& path,
                                       const std::optional<DiskStamp>& journalAsLoaded) {
    wait();
    // the lock sits beside the copy
    makeFolders(QFileInfo(path).absolutePath());
    if (!take(path))
        return false;
    auto result = std::make_shared<bool>(false);
    result_ = result;
    thread_ = QThread::create(
        [snapshot = cells.snapshot(), path, result, note = loadedNote(journalAsLoaded)] {
            *result = write(snapshot, path, note);
        });
    connect(thread_, &QThread::finished, this, &RecoveryWriter::onThreadDone);
    thread_->start(QThread::LowPriority);
    return true;
}

bool RecoveryWriter::writeNow(const CellTable& cells, const QString& path,
                              const std::optional<DiskStamp>& journalAsLoaded) {
    wait();
    makeFolders(QFileInfo(path).absolutePath());
    return take(path) && write(cells, path, loadedNote(journalAsLoaded));
}

void RecoveryWriter::remove(const QString& path) {
    wait();
    if (!take(path))
        return;
    fileOperations().remove(path);
    fileOperations().remove(loadedNotePath(path));
    lock_.reset();
    taken_.clear();
}

void RecoveryWriter::wait() {
    if (!thread_)
        return;
    thread_->wait();
    onThreadDone();
}

void RecoveryWriter::onThreadDone() {
    if (!thread_)
        return;
    QThread* done = thread_;
    thread_ = nullptr;
    done->wait();
    delete done;
    const bool ok = result_ && *result_;
    result_.reset();
    emit finished(ok);
}
