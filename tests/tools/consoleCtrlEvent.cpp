// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Presses Ctrl+C or Ctrl+Break in the console of another process, as a user
// would in its console window (Windows only):
//   console-ctrl-event <process-id> c|break
// Exit code 0 when the event was sent, 1 when it could not be (why, on
// standard error), 2 for a wrong command line.
#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max, not the macros
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

BOOL WINAPI ignoreEvent(DWORD) { return TRUE; }

int refuse(const char* what, DWORD processId)
{
    std::fprintf(stderr, "console-ctrl-event: %s (process %lu): error %lu\n", what, processId, GetLastError());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool controlC = argc == 3 && std::strcmp(argv[2], "c") == 0;
    if (argc != 3 || (!controlC && std::strcmp(argv[2], "break") != 0)) {
        std::fputs("usage: console-ctrl-event <process-id> c|break\n", stderr);
        return 2;
    }
    const DWORD processId = std::strtoul(argv[1], nullptr, 10);
    // An event goes to every process attached to a console: this one leaves
    // its own, joins the target's and lets the event pass over itself.
    FreeConsole();
    if (!AttachConsole(processId))
        return refuse("cannot attach to the console", processId);
    SetConsoleCtrlHandler(ignoreEvent, TRUE);
    if (!GenerateConsoleCtrlEvent(controlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0))
        return refuse(controlC ? "cannot send Ctrl+C" : "cannot send Ctrl+Break", processId);
    return 0;
}
