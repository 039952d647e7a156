// Ferrydock with the Qt front end.
#include "gui/qt/program.h"

int main(int argc, char** argv) {
    return RunFerrydock(argc, argv);
}
