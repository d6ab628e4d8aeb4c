// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>
#include <vector>

// One task's share of a batch split over `count` tasks: the inputs whose
// position in the sorted input list is `index` modulo `count`. Every input
// falls in exactly one share, and neighbours in the list (often similar
// pictures from one folder) are dealt out to different tasks.
struct shardChoice {
    int index = 0;
    int count = 1;

    bool contains(qsizetype position) const { return position % count == index; }
    bool operator==(const shardChoice&) const = default;
};

// "K/N" with 0 <= K < N, both plain decimal numbers; nothing for any other text.
std::optional<shardChoice> parseShard(const QString& text);

// The entries of `all` (in the sorted input order) that belong to `shard`.
template <typename T> std::vector<T> takeShard(const std::vector<T>& all, shardChoice shard)
{
    std::vector<T> share;
    share.reserve(all.size() / std::size_t(shard.count) + 1);
    for (std::size_t position = 0; position < all.size(); ++position)
        if (shard.contains(qsizetype(position)))
            share.push_back(all[position]);
    return share;
}
