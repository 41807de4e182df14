#pragma once

#include <cstddef>

namespace vornel::test
{
/** False in sanitizer builds, where the global operator new is not replaced. */
constexpr bool allocationCountingAvailable =
#if VORNELEQ_COUNT_ALLOCATIONS
    true;
#else
    false;
#endif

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
