#include "block_dates.h"

#include "grid_model.h"

QString blockDateFor(QStringView activation) {
    Q_UNUSED(activation);
    return {};
}

void fillBlockDates(GridModel& grid) { Q_UNUSED(grid); }
