// kvelta: the journal of fiscal-tape units. Its profile, its window's layout
// and the window itself, with the block-date pass.
#pragma once

#include <memory>

#include "journal_profile.h"
#include "journal_window.h"
#include "window_layout.h"

// Fields of a kvelta record: a save writes columns 0 to 6 whatever the grid
// has.
inline constexpr int kKveltaRecordFields = 7;

const JournalProfile& kveltaProfile();
const WindowLayout& kveltaLayout();
std::unique_ptr<JournalWindow> makeKveltaWindow(Services& services);
