/*
 * Produces deterministic journal bytes for benchmarks and keeps them on disk. One seeded Random is
 * passed in a fixed order through the record writers, which draw pre-encoded Windows-1251 words
 * from the shared Words table and append fields through RecordWriter into one QByteArray. Because
 * every draw comes from that one state, adding, removing or reordering any draw changes all bytes
 * after it. generateJournal loops over the rows, and writeJournalFile puts the bytes on disk.
 * ensureJournalFile reuses an earlier file only when the note beside it matches. ensureYearsFolder
 * adds archive years, staging them in a separate folder that is renamed at the end.
 */
#include "journal_generator.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>
#include <array>
#include <vector>

#include "cp1251.h"

namespace journal_bench {

namespace {

// xorshift64*: small, fast and the same on every machine.
class Random {
  public:
    // A zero seed is replaced by a nonzero constant, because xorshift maps an all-zero state to
    // zero forever and would then return only zeros.
    explicit Random(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}

    // The three shift-xor steps advance the state; the multiplication scrambles only the returned
    // value, so state_ keeps the raw xorshift sequence.
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // 0 .. n - 1
    int below(int n) { return int((next() >> 32) % uint64_t(n)); }
    // Uses all 64 bits, unlike below, which keeps only the high 32; n must be nonzero for the
    // modulo.
    uint64_t below64(uint64_t n) { return next() % n; }
    // true in percent cases of a hundred
    bool chance(int percent) { return below(100) < percent; }

  private:
    // The whole generator state: every draw in a journal passes through it, so the order of calls
    // decides the output.
    uint64_t state_;
};

// Texts encoded once; every one of them fits the code page.
std::vector<QByteArray> encoded(std::initializer_list<QStringView> texts) {
    std::vector<QByteArray> out;
    out.reserve(texts.size());
    for (QStringView text : texts) {
        QByteArray bytes;
        cp1251::encodeExact(text, bytes);
        out.push_back(bytes);
    }
    return out;
}

// Single-text form, used for the fixed prefixes and quotes in Words.
QByteArray encoded(QStringView text) {
    QByteArray bytes;
    cp1251::encodeExact(text, bytes);
    return bytes;
}

// Lists are picked from uniformly, so a repeated entry weights it: ООО is three of six forms, so
// about half the firms are ООО, and Москва is three of twelve cities.
struct Words {
    std::vector<QByteArray> forms = encoded({u"ООО", u"ООО", u"ООО", u"ЗАО", u"ОАО", u"АО"});
    std::vector<QByteArray> firms = encoded({u"Ромашка",
                                             u"Василёк",
                                             u"Берёзка",
                                             u"Каскад",
                                             u"Меридиан",
                                             u"Альянс",
                                             u"Восход",
                                             u"Заря",
                                             u"Радуга",
                                             u"Вектор",
                                             u"Гермес",
                                             u"Сфера",
                                             u"Лотос",
                                             u"Фортуна",
                                             u"Престиж",
                                             u"Триада",
                                             u"Юпитер",
                                             u"Эдельвейс",
                                             u"Содружество",
                                             u"Ника",
                                             u"Калина",
                                             u"Янтарь",
                                             u"Щит",
                                             u"Уют",
                                             u"Хлеб да соль",
                                             u"Ёлочка",
                                             u"Огонёк",
                                             u"Дары природы",
                                             u"Торговый дом Север",
                                             u"Изумруд"});
    std::vector<QByteArray> surnames =
        encoded({u"Иванов", u"Петров", u"Сидоров", u"Кузнецов", u"Смирнов", u"Попов", u"Соколов",
                 u"Лебедев", u"Козлов", u"Новиков", u"Морозов", u"Волков", u"Алексеев", u"Фёдоров",
                 u"Ёлкин", u"Яковлев", u"Шевченко", u"Цветков"});
    std::vector<QByteArray> initials =
        encoded({u"А.", u"Б.", u"В.", u"Г.", u"Д.", u"Е.", u"И.", u"К.", u"Л.", u"М.", u"Н.", u"О.",
                 u"П.", u"Р.", u"С.", u"Т.", u"Ю.", u"Я."});
    std::vector<QByteArray> cities =
        encoded({u"Москва", u"Москва", u"Москва", u"Тверь", u"Клин", u"Подольск", u"Химки",
                 u"Мытищи", u"Дмитров", u"Зеленоград", u"Коломна", u"Серпухов"});
    std::vector<QByteArray> streets =
        encoded({u"Ленина", u"Мира", u"Садовая", u"Советская", u"Гагарина", u"Лесная", u"Школьная",
                 u"Молодёжная", u"Заводская", u"Пушкина", u"Новая", u"Южная", u"Центральная",
                 u"Первомайская", u"Щорса", u"Чкалова"});
    std::vector<QByteArray> models =
        encoded({u"ЭЛВЕС-МФ", u"ЭЛВЕС-МФ", u"ЭЛВЕС-МИКРО-К", u"ОРИОН-100К", u"ТАЙФУН-02Ф",
                 u"САЛЮТ-08ТК", u"ВЕГА-115К", u"ЯНТАРЬ-1К"});
    // Used for about 1% of kvelta activation cells; some are impossible dates such as a 31
    // February, so they look like dates but are not.
    std::vector<QByteArray> notDates =
        encoded({u"не активирована", u"нет", u"б/д", u"31.02.2010", u"15.13.2011", u"??.??.2009",
                 u"возврат", u"29.02.2011"});
    std::vector<QByteArray> notes =
        encoded({u"замена ЭКЛЗ", u"ремонт", u"перерегистрация", u"снята с учёта",
                 u"договор у механика", u"звонить бухгалтеру", u"нет печати"});
    std::vector<QByteArray> payments =
        encoded({u"оплачено", u"оплачено", u"не оплачено", u"1200,00", u"2400,00", u"счёт №"});
    QByteArray city = encoded(u"г. ");
    QByteArray street = encoded(u"ул. ");
    QByteArray house = encoded(u"д. ");
    QByteArray office = encoded(u"оф. ");
    QByteArray soleTrader = encoded(u"ИП ");
    QByteArray quoteOpen = encoded(u"«");
    QByteArray quoteClose = encoded(u"»");
    QByteArray groupSeal = encoded(u"ГР ");
    QByteArray centreSeal = encoded(u"СО ");
    // longCell repeats this text to fill one cell; it holds commas but no ';', CR or LF, so the
    // cell stays a single field.
    QByteArray longFiller = encoded(
        u"Примечание к записи: владелец сменил адрес, документы переданы механику, "
        u"ККМ перерегистрирована в налоговой инспекции, старая ЭКЛЗ сдана в архив. ");
};

// Built on the first call and shared after that, so each text is encoded once per process.
const Words& words() {
    static const Words w;
    return w;
}

// Appends the bytes of one record field by field.
class RecordWriter {
  public:
    // Holds a reference, so the array must outlive the writer; every method appends at its end.
    explicit RecordWriter(QByteArray& out) : out_(out) {}

    void bytes(const QByteArray& b) { out_.append(b); }
    void ascii(const char* s) { out_.append(s); }
    void ch(char c) { out_.append(c); }
    // n written with exactly width digits, zero-padded on the left.
    void digits(uint64_t n, int width) {
        // Digits are filled from the right, and a number wider than width keeps only its low
        // digits: 7 with width 2 gives 07, and 1234 with width 2 gives 34.
        char buf[24];
        for (int i = width - 1; i >= 0; --i) {
            buf[i] = char('0' + n % 10);
            n /= 10;
        }
        out_.append(buf, width);
    }
    void number(uint64_t n) {
        char buf[24];
        // Fills from the end of the buffer; the do-while writes "0" for zero, and the 20 digits of
        // the largest uint64_t fit in 24.
        int i = 24;
        do {
            buf[--i] = char('0' + n % 10);
            n /= 10;
        } while (n != 0);
        out_.append(buf + i, 24 - i);
    }
    // Written as dd.mm.yyyy, for example 5 March 2010 as 05.03.2010.
    void date(QDate d) {
        digits(uint64_t(d.day()), 2);
        ch('.');
        digits(uint64_t(d.month()), 2);
        ch('.');
        digits(uint64_t(d.year()), 4);
    }
    // Every field, the last one included, ends with ';', and each record ends with CR LF.
    void endField() { out_.append(';'); }
    void endRecord() { out_.append("\r\n", 2); }
    qsizetype size() const { return out_.size(); }

  private:
    QByteArray& out_;
};

template <typename T>
const T& pick(Random& random, const std::vector<T>& list) {
    // Uniform over the list, which must not be empty.
    return list[size_t(random.below(int(list.size())))];
}

// A day from 1 January 2005 to 31 December 2025.
QDate randomDay(Random& random) {
    static const QDate first(2005, 1, 1);
    // Counts both ends: 21 years with five leap days make 7,670 days, so below(span) reaches 31
    // December 2025 at 7,669.
    static const int span = int(first.daysTo(QDate(2025, 12, 31))) + 1;
    return first.addDays(random.below(span));
}

// For example ООО «Ромашка».
void firmName(RecordWriter& w, Random& random) {
    const Words& ws = words();
    w.bytes(pick(random, ws.forms));
    w.ch(' ');
    w.bytes(ws.quoteOpen);
    w.bytes(pick(random, ws.firms));
    w.bytes(ws.quoteClose);
}

// For example ИП Иванов А.Б.; the two initials are drawn independently and may be the same.
void traderName(RecordWriter& w, Random& random) {
    const Words& ws = words();
    w.bytes(ws.soleTrader);
    w.bytes(pick(random, ws.surnames));
    w.ch(' ');
    w.bytes(pick(random, ws.initials));
    w.bytes(pick(random, ws.initials));
}

void address(RecordWriter& w, Random& random, bool withOffice) {
    const Words& ws = words();
    w.bytes(ws.city);
    w.bytes(pick(random, ws.cities));
    w.ascii(", ");
    w.bytes(ws.street);
    w.bytes(pick(random, ws.streets));
    w.ascii(", ");
    w.bytes(ws.house);
    // House numbers 1 to 120, and office numbers 1 to 400 when withOffice is set.
    w.number(uint64_t(1 + random.below(120)));
    if (withOffice) {
        w.ascii(", ");
        w.bytes(ws.office);
        w.number(uint64_t(1 + random.below(400)));
    }
}

// A cell of exactly kLongCellLength bytes with no ';', CR or LF.
void longCell(RecordWriter& w) {
    const QByteArray& filler = words().longFiller;
    // The whole filler is copied while at least its size remains, then a prefix of it, so the
    // total is exactly kLongCellLength whatever the filler's length.
    qsizetype left = kLongCellLength;
    while (left > 0) {
        const qsizetype n = std::min(left, filler.size());
        w.bytes(filler.left(n));
        left -= n;
    }
}

bool longCellRow(int r) {
    // With 10,000, the chosen rows are 5,000, 15,000, 25,000 and so on, so a journal of 5,000 rows
    // or fewer has no long cell.
    return r % kLongCellEvery == kLongCellEvery / 2;
}

// Fields: serial, registration number, activation date, block date, model,
// register number, owner.
void kveltaRecord(RecordWriter& w, Random& random, int r) {
    const Words& ws = words();
    // Drawn below 10^10 but written in 12 digits, so the serial's first two digits are always 0;
    // the registration number below fills all 10.
    w.digits(random.below64(10'000'000'000ull), 12);
    w.endField();
    w.digits(random.below64(10'000'000'000ull), 10);
    w.endField();
    // the activation text is never empty: the block-date pass stops at one
    if (random.chance(1)) {
        w.bytes(pick(random, ws.notDates));
        w.endField();
        w.endField();  // no block date
    } else {
        const QDate activation = randomDay(random);
        w.date(activation);
        w.endField();
        // a few rows were typed in and never had their block date computed
        if (!random.chance(3)) {
            // The first of the month 426 days after activation: 15.03.2010 plus 426 days is
            // 15.05.2011, which is written as 01.05.2011.
            const QDate blocked = activation.addDays(426);
            w.date(QDate(blocked.year(), blocked.month(), 1));
        }
        w.endField();
    }
    w.bytes(pick(random, ws.models));
    w.endField();
    // About 2% of rows leave the register number empty; the separator is written either way, so
    // the row keeps seven fields.
    if (!random.chance(2))
        w.digits(random.below64(100'000'000ull), 8);
    w.endField();
    // A long-cell row puts the filler in the owner field and makes no owner draws, which shifts
    // every later draw of the journal.
    if (longCellRow(r)) {
        longCell(w);
    } else {
        // 0 gives an empty owner (1%), 1 to 49 a firm, 50 to 75 a sole trader, and 76 to 99 a firm
        // with an address without an office.
        const int kind = random.below(100);
        if (kind < 1) {
            // no owner
        } else if (kind < 50) {
            firmName(w, random);
        } else if (kind < 76) {
            traderName(w, random);
        } else {
            firmName(w, random);
            w.ascii(", ");
            address(w, random, false);
        }
    }
    w.endField();
    w.endRecord();
}

// Fields: contract, organisation, legal address, tax number, model, register
// number, two seal numbers, note, payment, mechanic, contract start, end and
// prolongation.
void dorvikRecord(RecordWriter& w, Random& random, int r) {
    const Words& ws = words();
    // Taken from the row index, so it cycles through 1 to 9,999: row 0 and row 9,999 both give 1.
    // The suffix is 05 to 25, since below(21) is 0 to 20.
    w.number(uint64_t(1 + r % 9999));
    w.ch('/');
    w.digits(uint64_t(5 + random.below(21)), 2);
    w.endField();
    // About 30% traders; the flag also sets the tax number: 12 digits below 10^12 for a trader, 10
    // below 10^10 for a firm.
    const bool trader = random.chance(30);
    if (trader) {
        traderName(w, random);
    } else {
        firmName(w, random);
    }
    w.endField();
    // About 2% of rows have no address; a written one has an office in about 40% of cases.
    if (!random.chance(2))
        address(w, random, random.chance(40));
    w.endField();
    w.digits(random.below64(trader ? 1'000'000'000'000ull : 10'000'000'000ull), trader ? 12 : 10);
    w.endField();
    w.bytes(pick(random, ws.models));
    w.endField();
    w.digits(random.below64(100'000'000ull), 8);
    w.endField();
    // Each seal is written in about 60% of rows as its prefix plus six digits; an empty seal still
    // ends its field.
    for (const QByteArray* seal : {&ws.groupSeal, &ws.centreSeal}) {
        if (!random.chance(40)) {
            w.bytes(*seal);
            w.digits(random.below64(1'000'000ull), 6);
        }
        w.endField();
    }
    // In a long-cell row the filler takes the note field, and the note draw is skipped.
    if (longCellRow(r)) {
        longCell(w);
    } else if (random.chance(20)) {
        w.bytes(pick(random, ws.notes));
    }
    w.endField();
    // About 10% of payment cells stay empty.
    if (!random.chance(10))
        w.bytes(pick(random, ws.payments));
    w.endField();
    w.bytes(pick(random, ws.surnames));
    w.ch(' ');
    w.bytes(pick(random, ws.initials));
    w.endField();
    // The contract ends a year less a day after its start, and half the rows prolong it to two
    // years less a day: a start of 01.03.2012 ends 28.02.2013 and prolongs to 28.02.2014.
    const QDate start = randomDay(random);
    w.date(start);
    w.endField();
    w.date(start.addYears(1).addDays(-1));
    w.endField();
    if (random.chance(50))
        w.date(start.addYears(2).addDays(-1));
    w.endField();
    w.endRecord();
}

// Changes whenever the generator's output changes, so that journals written
// by an earlier generator are not reused.
constexpr int kGeneratorVersion = 2;

QString notePath(const QString& journalPath) {
    // The note sits beside the journal, for example thisyear.csv.generated.
    return journalPath + QStringLiteral(".generated");
}

QByteArray noteText(JournalKind kind, int rows, uint64_t seed, qsizetype size) {
    // One line with version, kind, rows, seed and byte count; if any of them differs from the
    // current request, ensureJournalFile generates again.
    return "version=" + QByteArray::number(kGeneratorVersion) +
           " kind=" + QByteArray(kind == JournalKind::Kvelta ? "kvelta" : "dorvik") +
           " rows=" + QByteArray::number(rows) + " seed=" + QByteArray::number(seed) +
           " bytes=" + QByteArray::number(size) + "\n";
}

}  // namespace

QByteArray generateJournal(JournalKind kind, int rows, uint64_t seed) {
    QByteArray out;
    // An estimate per row plus one long cell, so that most journals grow without reallocating;
    // longer output still grows the array.
    out.reserve(qsizetype(rows) * (kind == JournalKind::Kvelta ? 90 : 190) + kLongCellLength);
    RecordWriter writer(out);
    // Dorvik's seed is XORed with a constant, so the two kinds made from one seed draw different
    // streams.
    Random random(seed ^ (kind == JournalKind::Kvelta ? 0 : 0xD0D0D0D0ull));
    for (int r = 0; r < rows; ++r) {
        if (kind == JournalKind::Kvelta) {
            kveltaRecord(writer, random, r);
        } else {
            dorvikRecord(writer, random, r);
        }
    }
    return out;
}

QString journalFileName(JournalKind kind) {
    return kind == JournalKind::Kvelta ? QStringLiteral("thisyear.csv")
                                       : QStringLiteral("dorvik.csv");
}

QString writeJournalFile(const QString& folder, JournalKind kind, const QByteArray& bytes) {
    // Returns the empty string if the folder cannot be made, the file cannot be opened, the write
    // is short, or close, which flushes, reports an error.
    if (!QDir().mkpath(folder))
        return QString();
    const QString path = folder + QLatin1Char('/') + journalFileName(kind);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    if (file.write(bytes) != bytes.size())
        return QString();
    file.close();
    return file.error() == QFileDevice::NoError ? path : QString();
}

QString ensureJournalFile(const QString& folder, JournalKind kind, int rows, uint64_t seed) {
    const QString path = folder + QLatin1Char('/') + journalFileName(kind);
    QFile note(notePath(path));
    if (note.open(QIODevice::ReadOnly)) {
        const QByteArray text = note.readAll();
        note.close();
        // The note's byte count is compared with the file's current size, so a file whose length
        // changed is generated again; contents of the same length are not checked.
        const qsizetype size = QFileInfo(path).size();
        if (QFileInfo(path).isFile() && text == noteText(kind, rows, seed, size))
            return path;
    }
    // Any unreadable, absent or mismatching note leads here, and the whole journal is generated
    // and written again.
    const QByteArray bytes = generateJournal(kind, rows, seed);
    if (writeJournalFile(folder, kind, bytes).isEmpty())
        return QString();
    // The note is written only after the journal, so a failed journal write returns before the
    // note is touched.
    if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return path;  // the journal is there; it is generated afresh next time
    note.write(noteText(kind, rows, seed, bytes.size()));
    return path;
}

namespace {

QStringList yearsFolderFiles(const QString& folder, int archiveYears, int firstYear) {
    // The current journal first, then one archive per year: firstYear 2015 with three archive
    // years gives thisyear.csv, Archive/2015.csv, Archive/2016.csv and Archive/2017.csv.
    QStringList files{folder + QLatin1Char('/') + journalFileName(JournalKind::Kvelta)};
    for (int k = 0; k < archiveYears; ++k)
        files << folder + QStringLiteral("/Archive/%1.csv").arg(firstYear + k);
    return files;
}

}  // namespace

QStringList ensureYearsFolder(const QString& folder, int rows, int archiveYears, int archiveRows,
                              int firstYear) {
    const QString archive = folder + QStringLiteral("/Archive");
    // The presence of Archive alone counts as done; the files inside are not checked.
    if (QFileInfo::exists(archive))
        return yearsFolderFiles(folder, archiveYears, firstYear);
    // The current journal uses the default seed, and the archives use kDefaultSeed + 1, + 2 and so
    // on, so no two files share a seed.
    if (ensureJournalFile(folder, JournalKind::Kvelta, rows).isEmpty())
        qFatal("cannot write the current journal into %s", qPrintable(folder));
    // whole or not at all: the archives go into a folder of their own first
    const QString part = archive + QStringLiteral(".part");
    // Leftovers of an interrupted run are removed; archives reach Archive only by the final
    // rename, so a run that stops early leaves no Archive, and the next call starts over.
    QDir(part).removeRecursively();
    QDir().mkpath(part);
    for (int k = 0; k < archiveYears; ++k) {
        const QByteArray bytes =
            generateJournal(JournalKind::Kvelta, archiveRows, kDefaultSeed + uint64_t(k + 1));
        QFile file(part + QStringLiteral("/%1.csv").arg(firstYear + k));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write an archive into %s", qPrintable(part));
    }
    if (!QDir().rename(part, archive))
        qFatal("cannot make %s", qPrintable(archive));
    return yearsFolderFiles(folder, archiveYears, firstYear);
}

// Sums the sizes reported by QFileInfo for each path in the list.
qint64 bytesOf(const QStringList& files) {
    qint64 total = 0;
    for (const QString& file : files)
        total += QFileInfo(file).size();
    return total;
}

}  // namespace journal_bench
