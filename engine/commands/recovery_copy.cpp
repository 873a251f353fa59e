#include "recovery_copy.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "cell_table.h"
#include "file_operations.h"
#include "journal_file.h"
#include "journal_format.h"
#include "journal_lock.h"
#include "journal_paths.h"
#include "services.h"

namespace {

const QLatin1String kRecoverySuffix(".recovery.csv");

QString stemOf(const QString& journalPath) {
    QString name = QFileInfo(journalPath).fileName();
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

bool write(const CellTable& cells, const QString& path) {
    makeFolders(QFileInfo(path).absolutePath());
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

// A copy worth offering: newer than its journal, or its journal gone.
bool isNewer(const QFileInfo& copy, const QString& journalPath) {
    const QFileInfo journal(journalPath);
    return !journal.exists() || copy.lastModified() > journal.lastModified();
}

}  // namespace

QString recoveryCopyPath(const QString& journalPath, const Services& services) {
    return backupFolder(services) + QLatin1Char('/') + stemOf(journalPath) + kRecoverySuffix;
}

void removeInterruptedRecoveryCopy(const QString& journalPath, const Services& services) {
    const QString copy = recoveryCopyPath(journalPath, services);
    JournalLock lock(copy);
    // a window that has the copy may be writing it right now
    if (lock.acquire() != JournalLock::Result::HeldByOther)
        removeInterruptedSave(copy);
}

std::optional<FoundRecoveryCopy> findRecoveryCopyOf(const QString& journalPath,
                                                    const Services& services) {
    const QString copy = recoveryCopyPath(journalPath, services);
    const QFileInfo info(copy);
    if (!info.isFile() || !isNewer(info, journalPath))
        return std::nullopt;
    return FoundRecoveryCopy{journalPath, copy, info.lastModified()};
}

QList<FoundRecoveryCopy> findRecoveryCopies(const JournalProfile& profile,
                                            const Services& services) {
    QList<FoundRecoveryCopy> found;
    const QString current = currentJournalPath(profile, services);
    const QString currentCopy = recoveryCopyPath(current, services);
    if (const auto copy = findRecoveryCopyOf(current, services))
        found.append(*copy);

    const QDir folder(backupFolder(services));
    QStringList names = folder.entryList({QStringLiteral("*") + kRecoverySuffix}, QDir::Files);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (QFileInfo(path).absoluteFilePath() == QFileInfo(currentCopy).absoluteFilePath())
            continue;
        // a copy counts only beside its archive: another program's journal
        // kept in the same folder is none of this program's business
        const QString archive =
            findArchiveFile(name.chopped(kRecoverySuffix.size()).toUpper(), services);
        if (archive.isEmpty() || recoveryCopyPath(archive, services) != path)
            continue;
        if (const auto copy = findRecoveryCopyOf(archive, services))
            found.append(*copy);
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
    const int answer = services.choose(
        QStringLiteral("Найдена несохранённая копия журнала %1 от %2. Восстановить?")
            .arg(QFileInfo(found.journalPath).fileName(), written),
        profile.title, buttons, 0);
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

bool RecoveryWriter::writeInBackground(const CellTable& cells, const QString& path) {
    wait();
    // the lock sits beside the copy
    makeFolders(QFileInfo(path).absolutePath());
    if (!take(path))
        return false;
    auto result = std::make_shared<bool>(false);
    result_ = result;
    thread_ = QThread::create(
        [snapshot = cells.snapshot(), path, result] { *result = write(snapshot, path); });
    connect(thread_, &QThread::finished, this, &RecoveryWriter::onThreadDone);
    thread_->start(QThread::LowPriority);
    return true;
}

bool RecoveryWriter::writeNow(const CellTable& cells, const QString& path) {
    wait();
    makeFolders(QFileInfo(path).absolutePath());
    return take(path) && write(cells, path);
}

void RecoveryWriter::remove(const QString& path) {
    wait();
    if (!take(path))
        return;
    fileOperations().remove(path);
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
