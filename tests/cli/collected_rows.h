// A row sink for tests: every delivered row of the three kinds, as bytes,
// in the order delivered, with the block numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/spectrogram_run.h"

class Rows : public quorvel::RowSink {
public:
    explicit Rows(int half) : h_(half) {}
    bool row(std::int64_t block, const double* s, const double* p, const double* m) override
    {
        blocks.push_back(block);
        for (const double* r : {s, p, m})
            bytes.insert(bytes.end(), reinterpret_cast<const char*>(r),
                         reinterpret_cast<const char*>(r + h_));
        return true;
    }
    std::vector<std::int64_t> blocks;
    std::string bytes;

private:
    int h_;
};
