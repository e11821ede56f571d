// Doubles in anonymous memory of their own; see zeroed_doubles.h.
#include "analysis/zeroed_doubles.h"

#include <sys/mman.h>

#include <cstdint>

namespace quorvel {
namespace run_detail {

// Owns one private anonymous mapping: allocate creates it, a move hands it over, and the
// destructor unmaps it using the length kept in n_.
ZeroedDoubles::~ZeroedDoubles()
{
    if (data_)
        ::munmap(data_, n_ * sizeof(double));
}

ZeroedDoubles& ZeroedDoubles::operator=(ZeroedDoubles&& o) noexcept
{
    if (this != &o) {
        if (data_)
            ::munmap(data_, n_ * sizeof(double));
        data_ = o.data_;
        n_ = o.n_;
        o.data_ = nullptr;
        o.n_ = 0;
    }
    return *this;
}

bool ZeroedDoubles::allocate(std::size_t n)
{
    *this = ZeroedDoubles();
    // Zero succeeds with nothing mapped, as mmap rejects a zero length; a count whose byte size
    // would overflow fails.
    if (n == 0 || n > SIZE_MAX / sizeof(double))
        return n == 0;
    void* p = ::mmap(nullptr, n * sizeof(double), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, not null.
    if (p == MAP_FAILED)
        return false;
    data_ = static_cast<double*>(p);
    n_ = n;
    return true;
}

}  // namespace run_detail
}  // namespace quorvel
