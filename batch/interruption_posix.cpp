// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "interruption.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> exitCode { 0 };
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The first signal names the exit code.
void noteSignal(int signal)
{
    int expected = 0;
    exitCode.compare_exchange_strong(expected, 128 + signal);
}

} // namespace

void catchInterruptions()
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the second signal meets the default action and ends the
    // program; SA_RESTART: reads interrupted by the first go on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptionExitCode() { return exitCode.load(); }
