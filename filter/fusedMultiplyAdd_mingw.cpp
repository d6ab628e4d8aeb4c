// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fusedMultiplyAdd.h"

#include <cmath>

// The product of two floats is exact in double, and so is the error of
// adding c to it (two-sum). Rounding that double sum to float is then right
// except when the sum falls exactly halfway between two floats while the
// error is not zero: the true value lies beyond the halfway point, on the
// side the error points to.
float fusedMultiplyAdd(float a, float b, float c)
{
    const double product = double(a) * double(b);
    const double sum = product + double(c);
    const double bOfSum = sum - product;
    const double error = (product - (sum - bOfSum)) + (double(c) - bOfSum);
    const float rounded = float(sum);
    // A sum that is a float, or an error of zero, leaves nothing to decide.
    if (error == 0.0 || double(rounded) == sum || !std::isfinite(sum))
        return rounded;
    const float neighbour = std::nextafter(rounded, double(rounded) < sum ? INFINITY : -INFINITY);
    if ((double(rounded) + double(neighbour)) / 2 != sum)
        return rounded;
    const bool errorTowardsNeighbour = (error > 0) == (neighbour > rounded);
    return errorTowardsNeighbour ? neighbour : rounded;
}
