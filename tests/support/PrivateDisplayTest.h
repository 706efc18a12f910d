#pragma once
// Runs the test again in a child on an X server of its own (1920x1080, with a window manager);
// in the child the macro does nothing and the test goes on.
#include "tests/support/PrivateXServer.h"

#include <gtest/gtest.h>

#define ON_PRIVATE_DISPLAY()                                                                       \
    if (!TestSupport::inPrivateDisplayChild()) {                                                   \
        TestSupport::PrivateXServer server;                                                        \
        TestSupport::PrivateXServer::Options options;                                              \
        options.windowManager = true;                                                              \
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));                        \
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));                       \
        return;                                                                                    \
    }
