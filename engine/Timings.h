#pragma once
// The time-outs and fixed waits of an update.

/// Every protocol object of an update gets these at construction: the engine
/// hands them to its image-transfer driver, and the driver gives the display
/// client its own time-out. The defaults are the product's; tests shorten
/// them for the objects they build.
struct CEngineTimings {
    /// How long the engine and the driver wait for each answer.
    int replyTimeoutMs = 20000;
    /// The instrument restarting after a reboot request; the GUI thread
    /// sleeps meanwhile.
    int rebootWaitMs = 2500;
    /// After each section's erase; the GUI thread sleeps meanwhile.
    int erasePauseMs = 50;
    /// How long the display client waits for each answer.
    int displayTimeoutMs = 20000;
    /// How long after one of the tool's own frames came back on the input
    /// an answer must have come before the input is taken for a loop, while
    /// nothing has answered on the ports yet: an instrument with soft thru
    /// echoes and still answers, a loop only echoes.
    int loopAnswerMs = 2000;
    /// How long after the wait that follows a reboot request the drum may
    /// take to answer again, its MIDI ports gone meanwhile or not, before
    /// the update ends.
    int drumReturnMs = 20000;
    /// Meanwhile the version query is asked again this often, on devices
    /// opened anew.
    int askAgainMs = 1000;
};
