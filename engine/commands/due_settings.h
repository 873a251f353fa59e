// The program's settings file beside the journal: an INI file whose key days
// in section [due] gives the number of days ahead of a deadline from which its
// row shows as near, and whose key wrongDates says whether F8 stops at rows
// with a wrong date (due_dates.h) as at due rows.
#pragma once

#include "journal_profile.h"

class Services;

// The days from the profile's settings file in the program folder: a whole
// number from 0 to kMaxDueDays; kDefaultDueDays when the file, the key or a
// sound value is missing.
int readDueDays(const JournalProfile& profile, const Services& services);

// Whether F8 stops at wrong dates: true unless the key says false or 0.
bool readStopsAtWrongDates(const JournalProfile& profile, const Services& services);
