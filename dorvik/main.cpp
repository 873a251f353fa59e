// dorvik: the database of service contracts.
#include "dorvik_program.h"
#include "program_main.h"

int main(int argc, char* argv[]) {
    return runJournalProgram(argc, argv, QStringLiteral("dorvik"), dorvikProfile(),
                             &makeDorvikWindow);
}
