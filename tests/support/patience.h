// How long a test waits for what the program does by itself (a window shown,
// a background worker or a timer done, another process ending) before it
// fails. Generous, since a loaded machine may take seconds; every such wait
// ends as soon as what it waits for has happened.
#pragma once

inline constexpr int kPatienceMs = 120'000;
