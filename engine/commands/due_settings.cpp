#include "due_settings.h"

#include <QSettings>

#include "services.h"

namespace {

// The value of key in the profile's settings file; null without one.
QVariant settingValue(const JournalProfile& profile, const Services& services, const QString& key) {
    if (profile.settingsFile.isEmpty())
        return {};
    const QSettings settings(services.programFolder() + QLatin1Char('/') + profile.settingsFile,
                             QSettings::IniFormat);
    return settings.value(key);
}

}  // namespace

bool readStopsAtWrongDates(const JournalProfile& profile, const Services& services) {
    const QVariant value = settingValue(profile, services, QStringLiteral("due/wrongDates"));
    if (value.typeId() != QMetaType::QString)
        return true;
    const QString text = value.toString().trimmed();
    return text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 &&
           text != QLatin1String("0");
}

int readDueDays(const JournalProfile& profile, const Services& services) {
    const QVariant value = settingValue(profile, services, QStringLiteral("due/days"));
    // a value with a comma reads as a list: no number either
    if (value.typeId() != QMetaType::QString)
        return kDefaultDueDays;
    bool ok = false;
    const int days = value.toString().toInt(&ok, 10);
    return ok && days >= 0 && days <= kMaxDueDays ? days : kDefaultDueDays;
}
