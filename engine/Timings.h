#pragma once
// The fixed waits of an update.

/// Reply time-outs, the wait after a reboot request and the pause after a
/// section's erase. The product keeps the defaults; tests shorten them with
/// SetForTests, which also sets the display client's time-out.
struct CEngineTimings {
    int replyTimeoutMs = 20000;
    int rebootWaitMs = 2500;
    int erasePauseMs = 50;

    static CEngineTimings Get();
    /// Test hook: every wait from now on follows `timings`.
    static void SetForTests(const CEngineTimings& timings);
};
