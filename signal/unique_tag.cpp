/*
 * Hashes values that vary between calls, threads and processes into 64 bits and spells part of the
 * result as six base-62 digits; the counter is atomic, so concurrent calls need no lock.
 */
#include "signal/unique_tag.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace quorvel {

std::string uniqueTag()
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = counter.fetch_add(1) * 0x9e3779b97f4a7c15ull;
    x ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= static_cast<std::uint64_t>(::getpid()) << 32;
    x ^= static_cast<std::uint64_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string tag(6, '0');
    for (char& c : tag) {
        // Lowest digit first: x = 125 gives '1', then '2', then zeros.
        c = digits[x % 62];
        x /= 62;
    }
    return tag;
}

}  // namespace quorvel
