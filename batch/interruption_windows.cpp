// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "interruption.h"

#include <atomic>

#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max, not the macros
#endif
#include <windows.h>

namespace {

std::atomic<int> exitCode { 0 };

// Runs on a thread the system starts for each event.
BOOL WINAPI noteEvent(DWORD event)
{
    const bool askedToStop = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    int expected = 0;
    if (!exitCode.compare_exchange_strong(expected, askedToStop ? 130 : 143))
        return FALSE; // the second one: the default handler ends the program
    if (askedToStop)
        return TRUE;
    // Closing the console, logging off or shutting down ends the process as
    // soon as this returns: wait here, within the few seconds the system
    // allows, for the batch to finish what it is writing and end by itself.
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

void catchInterruptions() { SetConsoleCtrlHandler(noteEvent, TRUE); }

int interruptionExitCode() { return exitCode.load(); }
