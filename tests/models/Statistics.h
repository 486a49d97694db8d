// Chi-square helpers for the statistical checks of the models.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace zufall::test {

/// Pearson's statistic sum (o - e)^2 / e over cells with e > 0.
inline double ChiSquare(const std::vector<double>& observed, const std::vector<double>& expected)
{
    double sum = 0;
    for (std::size_t i = 0; i < observed.size(); ++i)
        if (expected[i] > 0)
            sum += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
    return sum;
}

/// The 0.999 quantile of the chi-square distribution with `df` degrees of
/// freedom, by the Wilson-Hilferty approximation (within 1 % from df = 3
/// on): df * (1 - 2/(9 df) + z sqrt(2/(9 df)))^3 with z = 3.0902, the
/// 0.999 quantile of the standard normal. A correct sampler exceeds it
/// with probability 1/1000; the tests run at fixed seeds, so a pass stays a
/// pass, and a wrong sampler (a biased tree, an order that is not uniform)
/// lands far above it at these sample sizes.
inline double ChiSquareLimit(double df)
{
    const double a = 2.0 / (9.0 * df);
    const double t = 1.0 - a + 3.0902 * std::sqrt(a);
    return df * t * t * t;
}

} // namespace zufall::test
