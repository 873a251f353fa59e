/*
 * Splits the format at each "|" into column titles, strips a leading "^" from each, and records
 * that column as centred.
 */
#include "header_format.h"

HeaderFormat::HeaderFormat(const QString& source) : source_(source) {
    // Empty segments are kept, so an empty format gives one column and "a||b" gives three.
    titles_ = source.split(QLatin1Char('|'));
    centered_.reserve(size_t(titles_.size()));
    for (QString& title : titles_) {
        const bool centered = title.startsWith(QLatin1Char('^'));
        if (centered)
            title.remove(0, 1);
        centered_.push_back(centered);
    }
}
