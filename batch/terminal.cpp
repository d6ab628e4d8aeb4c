// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

// Asks the system about the terminal behind a C stream: whether there is one, how wide it is and
// whether it obeys escape codes. A stream without a terminal yields false or the fallback width.
bool isTerminal(std::FILE* stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream));
#else
    return isatty(fileno(stream));
#endif
}

int terminalColumns(std::FILE* stream, int fallback)
{
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info {};
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // Both edges are inclusive: columns 0 to 79 make 80.
    if (GetConsoleScreenBufferInfo(console, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#elif defined(TIOCGWINSZ)
    winsize size {};
    // A reported width of 0 tells nothing, so it also ends in the fallback.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    (void)stream;
#endif
    return fallback;
}

bool understandsEscapeCodes(std::FILE* stream)
{
#ifdef _WIN32
    // A Windows console shows "\x1b[K" as text unless asked to read it
    // (Windows 10 and later); older consoles refuse.
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    // The new bit is added to the current mode, which keeps the console's other settings.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0
        || SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
    return isTerminal(stream);
#endif
}
