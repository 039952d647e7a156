// Ferrydock with the Qt front end: the program's start-up sequence, the
// event loop, and the two ways out, both with exit code 0.
#include "app/program.h"
#include "gui/qt/program.h"

int main(int argc, char** argv) {
    QtApplication application(argc, argv);
    QtFrontEnd frontEnd;
    return RunProgram(frontEnd, application.Arguments());
}
