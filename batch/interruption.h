// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Ctrl+C and SIGTERM (on Windows: Ctrl+C, Ctrl+Break and the console window
// being closed) no longer end the program at once once this is called: they
// are noted, and the batch stops starting pictures and stops filtering the
// ones it has begun, lets the ones being written finish, and ends with its
// summary. A second one of the same kind ends the program at once.
void catchInterruptions();

// 0 while nothing has interrupted the run; else the exit code it ends with:
// 130 after Ctrl+C, 143 after SIGTERM (128 + the signal's number, as a shell
// reports a program that a signal ended). Safe from any thread.
int interruptionExitCode();
