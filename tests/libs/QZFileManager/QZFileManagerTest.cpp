#include "libs/QZFileManager/QZFileManager.h"

#include <gtest/gtest.h>

TEST(QZFileManager, UnknownKeyReadsAsNone)
{
    EXPECT_FALSE(QZFileManager::GetFileArrayWithKey(QStringLiteral("test.none")));
}
