// dorvik: the database of service contracts. Its profile, its window's layout
// and the window itself.
#pragma once

#include <memory>

#include "journal_profile.h"
#include "journal_window.h"
#include "window_layout.h"

const JournalProfile& dorvikProfile();
const WindowLayout& dorvikLayout();
std::unique_ptr<JournalWindow> makeDorvikWindow(Services& services);
