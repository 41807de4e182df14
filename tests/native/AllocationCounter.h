#pragma once

#include <cstddef>

namespace vornel::test
{
/** Counts heap allocations made by the current thread while alive. The test binary replaces the
    global operator new, so every allocation through new (and the standard containers) counts. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const;

private:
    bool wasCounting;
    std::size_t startCount;
};
} // namespace vornel::test
