// Private helper of signal/: obtains an owned array without exceptions.
// A negative count, or a count whose byte size cannot be represented, counts
// as memory that cannot be obtained (null result), like a failed allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace quorvel_signal {

template <class T>
std::unique_ptr<T[]> newArrayNoThrow(std::int64_t count)
{
    if (count < 0)
        return nullptr;
    // Largest element count whose byte size fits both size_t and ptrdiff_t.
    constexpr std::uint64_t maxBytes =
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) <
                static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max())
            ? static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())
            : static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
    if (static_cast<std::uint64_t>(count) > maxBytes / sizeof(T))
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(count)]);
}

}  // namespace quorvel_signal
