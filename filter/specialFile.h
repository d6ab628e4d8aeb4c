#pragma once

#include <QString>

// Why a file that is neither a regular file nor a folder cannot be opened as
// a picture: a named pipe, a socket or a device where the system tells, a
// general sentence where it does not. One implementation per platform.
QString specialFileReason(const QString& fileName);
