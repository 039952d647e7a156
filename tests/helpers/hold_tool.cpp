// Plays Ferrydock in the middle of a copy, for a test that kills it: starts
// the program named by its arguments as a watched copy tool, writes "started"
// to the file named first, and waits for ever.
//
//   hold_tool <started-file> <program> [arguments...]
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "copyjob/launcher.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    LaunchRequest request;
    request.executable = argv[2];
    request.parameters.assign(argv + 3, argv + argc);
    request.pathCount = request.parameters.size() < 2 ? request.parameters.size() : 2;
    request.watched = true;
    RunningTool tool = RunningTool::Start(BuildToolCommand(request));
    std::ofstream(argv[1]) << "started\n";
    Sleep(INFINITE);
    return 0;
}
