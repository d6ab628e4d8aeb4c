// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "standardInput.h"

#include "interruption.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// Offers standard input as a Qt device that waits in short polls, so that a noted interruption
// ends a read with 0 bytes, like the end of the input.
class interruptibleInput : public QIODevice {
public:
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        for (;;) {
            if (interruptionExitCode() != 0)
                return 0;
            // Looked at again every tenth of a second for an interruption.
            pollfd input { STDIN_FILENO, POLLIN, 0 };
            const int ready = ::poll(&input, 1, 100);
            if (ready < 0 && errno != EINTR)
                return -1;
            // A timeout or a signal leads back to the interruption check, before read() could
            // block.
            if (ready <= 0)
                continue;
            const ssize_t got = ::read(STDIN_FILENO, data, size_t(maxSize));
            if (got < 0 && errno == EINTR)
                continue;
            // 0 at the end of input and -1 on an error are passed on as they are.
            return got;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

} // namespace

std::unique_ptr<QIODevice> openStandardInput()
{
    auto input = std::make_unique<interruptibleInput>();
    // Unbuffered, so that QIODevice does no reading ahead of its own.
    if (!input->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return input;
}
