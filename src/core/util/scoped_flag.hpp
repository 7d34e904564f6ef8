// A flag of the calling thread, set for the life of a scope.
#pragma once

namespace orvane {

/// Sets `flag` (a thread-local one) while alive and gives it its earlier
/// value back afterwards, so that scopes nest.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) noexcept : flag_(flag), saved_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = saved_; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace orvane
