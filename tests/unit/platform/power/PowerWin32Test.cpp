// Keep-awake on Windows: the thread's execution state as the system keeps
// it, asked for while an update runs and given back after.

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/power/Power.h"

namespace {

// SetThreadExecutionState answers the state it replaces; setting the same
// state again reads it without changing it.
EXECUTION_STATE Held()
{
    const EXECUTION_STATE held = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(held);
    return held;
}

TEST(KeepSystemAwake, HoldsTheSystemRequiredStateUntilAllowedToSleep)
{
    Platform::Power::KeepSystemAwake(false);
    EXPECT_EQ(Held(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
    Platform::Power::KeepSystemAwake(false);  // idempotent
    EXPECT_EQ(Held(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));

    Platform::Power::KeepSystemAwake(true);
    EXPECT_EQ(Held(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

}  // namespace
