/*
 * Draws random numbers many times over from small and extreme ranges and checks that none falls
 * outside and that the values of the range turn up.
 */
#include "QZToolsKit/Tools/ToolNumber.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

TEST(ToolNumber, DrawsStayInTheirRangeAndReachAllOfIt)
{
    constexpr qint32 kMin = std::numeric_limits<qint32>::min();
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    const struct
    {
        const char *name;
        qint32 from, to;
        qint32 low, high; // the range the draws must keep to
        // With 2000 draws from at most three values, missing one is practically impossible, so the
        // count can be exact.
        size_t distinct; // the values 2000 draws all reach (0: not counted)
    } kCases[] = {
        { "one number", 7, 7, 7, 7, 1 },
        { "negative", -3, -1, -3, -1, 3 },
        { "across zero", -1, 1, -1, 1, 3 },
        { "the wrong way round", 5, 3, 3, 5, 3 },
        { "the lowest numbers", kMin, kMin + 1, kMin, kMin + 1, 2 },
        { "the highest numbers", kMax - 1, kMax, kMax - 1, kMax, 2 },
        { "the whole 32-bit range", kMin, kMax, kMin, kMax, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::set<qint32> seen;
        bool negative = false, positive = false;
        for (int i = 0; i < 2000; ++i) {
            const qint32 n = ToolNumber::getRandomNumber_to(c.from, c.to);
            ASSERT_GE(n, c.low);
            ASSERT_LE(n, c.high);
            seen.insert(n);
            negative = negative || n < 0;
            positive = positive || n > 0;
        }
        // The full range holds 2^32 values, a count that itself does not fit in 32 bits. They
        // cannot all be drawn, so both signs and few repeats have to do.
        if (c.distinct)
            EXPECT_EQ(seen.size(), c.distinct);
        else
            EXPECT_TRUE(negative && positive && seen.size() > 1900);
    }
}
