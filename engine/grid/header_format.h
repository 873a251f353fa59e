// HeaderFormat: the grid's header format, a string cut at each "|" into one
// segment a column. A leading "^" centres the column; the rest of the segment
// is the column's row-0 text, and its width sizes the column. Start-up, the
// loads and the header sort all set the header through it.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class HeaderFormat {
  public:
    HeaderFormat() = default;
    // A format string converts as it stands, so that a profile or a call can
    // spell its header as text.
    HeaderFormat(const QString& source);  // NOLINT(google-explicit-constructor)

    const QString& source() const { return source_; }
    int columnCount() const { return int(titles_.size()); }
    // Row-0 text of column c, without its "^".
    const QString& title(int c) const { return titles_[c]; }
    bool isCentered(int c) const { return centered_[size_t(c)]; }
    const QStringList& titles() const { return titles_; }

  private:
    QString source_;
    QStringList titles_;
    std::vector<bool> centered_;
};
