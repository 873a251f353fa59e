#include "due_settings.h"

#include <QSettings>

#include "services.h"

int readDueDays(const JournalProfile& profile, const Services& services) {
    if (profile.settingsFile.isEmpty())
        return kDefaultDueDays;
    const QSettings settings(services.programFolder() + QLatin1Char('/') + profile.settingsFile,
                             QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("due/days"));
    // a value with a comma reads as a list: no number either
    if (value.typeId() != QMetaType::QString)
        return kDefaultDueDays;
    bool ok = false;
    const int days = value.toString().toInt(&ok, 10);
    return ok && days >= 0 && days <= kMaxDueDays ? days : kDefaultDueDays;
}
