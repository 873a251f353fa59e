// kvelta: the journal of fiscal-tape units.
#include "kvelta_program.h"
#include "program_main.h"

int main(int argc, char* argv[]) {
    return runJournalProgram(argc, argv, QStringLiteral("kvelta"), kveltaProfile(),
                             &makeKveltaWindow);
}
