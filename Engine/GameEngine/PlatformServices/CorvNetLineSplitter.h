// CorvNetLineSplitter: cuts the bytes a connection receives into lines as they arrive. Every
// carriage return and every line feed ends a line; empty lines are dropped; bytes after the
// last line end wait for the next chunk. A run of kMaxRun bytes without a line end is refused:
// the connection is then of no further use, and Feed keeps failing until Reset.
//
// Invariant: the pending run never holds a line end and is shorter than kMaxRun, so what one
// connection holds is bounded whatever its peer sends.
//
// Threads: one thread at a time (the connection's receive thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CorvNetLineSplitter {
public:
    // The longest run of bytes without a line end that is refused.
    static constexpr size_t kMaxRun = 64 * 1024;

    // Appends the bytes; calls onLine(const char* text, size_t length) for each line completed,
    // in order. False, delivering no further line, once a run reaches kMaxRun bytes.
    template <typename OnLine>
    bool Feed(const uint8_t* data, size_t size, OnLine&& onLine) {
        if (mbRefused) {
            return false;
        }
        size_t start = 0;
        for (size_t i = 0; i < size; ++i) {
            if (data[i] != '\r' && data[i] != '\n') {
                continue;
            }
            if (!mPending.empty()) {
                if (!Append(data + start, i - start)) {
                    return false;
                }
                onLine(mPending.data(), mPending.size());
                mPending.clear();
            } else if (i > start) {
                if (i - start >= kMaxRun) {
                    return Refuse();
                }
                onLine(reinterpret_cast<const char*>(data + start), i - start);
            }
            start = i + 1;
        }
        return Append(data + start, size - start);
    }

    // Drops the pending run and the refusal.
    void Reset();
    size_t GetPendingSize() const { return mPending.size(); }

private:
    bool Append(const uint8_t* data, size_t size);
    bool Refuse();

    std::string mPending;
    bool mbRefused = false;
};
