// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "standardInput.h"

#include "interruption.h"

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max, not the macros
#endif
#include <windows.h>

namespace {

// A read from a pipe waits for its writer, and the console's Ctrl+C does not
// end that wait: a pipe is read only once it holds something, and looked at
// every tenth of a second for an interruption meanwhile. A read from the
// console itself is ended by the Ctrl+C; a file is read as it is.
class interruptibleInput : public QIODevice {
public:
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (input == nullptr || input == INVALID_HANDLE_VALUE)
            return 0; // no standard input: an empty list
        DWORD wanted = DWORD(std::min<qint64>(maxSize, 1 << 20));
        const DWORD type = GetFileType(input);
        const bool pipe = type == FILE_TYPE_PIPE;
        for (;;) {
            if (interruptionExitCode() != 0)
                return 0;
            if (!pipe)
                break;
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1; // the writer closed it: the list ends
            if (available > 0) {
                wanted = std::min(wanted, available);
                break;
            }
            Sleep(100);
        }
        DWORD got = 0;
        if (!ReadFile(input, data, wanted, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
                return 0;
            if (error != ERROR_OPERATION_ABORTED)
                return -1;
        }
        if (got == 0 && type == FILE_TYPE_CHAR) {
            // Ctrl+C ends a console read before its handler has run, on a
            // thread of its own: give it the moment it needs, so that the
            // run ends as interrupted rather than as a list that ended
            // (after Ctrl+Z, the console's end of input, this is a second's
            // wait for a person typing a list).
            for (int wait = 0; wait < 20 && interruptionExitCode() == 0; ++wait)
                Sleep(50);
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

} // namespace

std::unique_ptr<QIODevice> openStandardInput()
{
    auto input = std::make_unique<interruptibleInput>();
    if (!input->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return input;
}
