// Tests that need the stand-in's fault hooks (absent on Windows) skip with this, saying what they need.
#pragma once

#include <gtest/gtest.h>

#include "platform/test_hooks.h"

#define SKIP_WITHOUT_STANDIN(reason)                        \
    do {                                                    \
        if (!test_hooks::available) GTEST_SKIP() << reason; \
    } while (0)
