// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shard.h"

#include <QRegularExpression>

std::optional<shardChoice> parseShard(const QString& text)
{
    // Digits only: toInt() alone would also take "+1" or " 1".
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const shardChoice shard { match.captured(1).toInt(), match.captured(2).toInt() };
    if (shard.count < 1 || shard.index >= shard.count)
        return std::nullopt;
    return shard;
}
