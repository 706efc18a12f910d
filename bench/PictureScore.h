#pragma once

// SSIM and squared error of one channel of two pictures: what the benchmark's quality figures
// are made of. SSIM is the mean over 8 x 8 windows every 4 pixels, with the usual constants.

#include <cstdint>

namespace PictureScore {

struct Channel
{
    const uint8_t *data;
    int stride; // bytes a row
    int step; // bytes from one pixel to the next
};

struct Score
{
    double ssim = 0; // mean over the windows
    double squaredError = 0; // summed over every pixel
};

inline Score score(Channel a, Channel b, int width, int height)
{
    Score result;
    const auto at
        = [](const Channel &c, int x, int y) { return double(c.data[y * c.stride + x * c.step]); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = at(a, x, y) - at(b, x, y);
            result.squaredError += d * d;
        }
    double sum = 0;
    int windows = 0;
    for (int y = 0; y + 8 <= height; y += 4)
        for (int x = 0; x + 8 <= width; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    const double p = at(a, x + i, y + j), q = at(b, x + i, y + j);
                    sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
                }
            const double ma = sa / 64, mb = sb / 64;
            const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb;
            const double cov = sab / 64 - ma * mb;
            constexpr double c1 = 6.5025, c2 = 58.5225; // (0.01 * 255)^2, (0.03 * 255)^2
            sum += (2 * ma * mb + c1) * (2 * cov + c2)
                / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    result.ssim = windows ? sum / windows : 1;
    return result;
}

} // namespace PictureScore
