#pragma once
// How the image-transfer driver tells its owner that the image is in.

/// Implemented by the update engine.
class IITFinish {
public:
    /// Called once, after every section has been acknowledged.
    virtual void ITProtocolFinished(bool success) = 0;

protected:
    ~IITFinish() = default;
};
