// CorvNetLineSplitter: cuts the bytes a connection receives into lines as they arrive. Every
// carriage return and every line feed ends a line; empty lines are dropped; bytes after the
// last line end wait for the next chunk. A run of kMaxRun bytes without a line end is refused:
// the connection is then of no further use, and Feed keeps failing until Reset.
//
// Invariant: the pending run never holds a line end and is shorter than kMaxRun, so the bytes
// held back for a line stay bounded whatever the peer sends.
//
// Threads: one thread at a time (the connection's receive thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class CorvNetLineSplitter {
public:
    // A run of this many bytes without a line end is refused; one byte less is still a line.
    static constexpr size_t kMaxRun = 64 * 1024;

    // Appends the bytes; calls onLine(const char* text, size_t length) for each line completed,
    // in order. False, delivering no further line, once a run reaches kMaxRun bytes.
    template <typename OnLine>
    bool Feed(const uint8_t* data, size_t size, OnLine&& onLine) {
        if (mbRefused) {
            return false;
        }
        const uint8_t* const end = data + size;
        const uint8_t* start = data;
        // The next carriage return and line feed at or after start (end when there is none),
        // each searched again only once start has passed it.
        const uint8_t* nextCr = FindByte(start, end, '\r');
        const uint8_t* nextLf = FindByte(start, end, '\n');
        while (nextCr != end || nextLf != end) {
            const uint8_t* lineEnd = nextCr < nextLf ? nextCr : nextLf;
            const size_t length = static_cast<size_t>(lineEnd - start);
            if (!mPending.empty()) {
                if (!Append(start, length)) {
                    return false;
                }
                onLine(mPending.data(), mPending.size());
                mPending.clear();
            } else if (length > 0) {
                if (length >= kMaxRun) {
                    return Refuse();
                }
                onLine(reinterpret_cast<const char*>(start), length);
            }
            start = lineEnd + 1;
            if (nextCr < start) {
                nextCr = FindByte(start, end, '\r');
            }
            if (nextLf < start) {
                nextLf = FindByte(start, end, '\n');
            }
        }
        return Append(start, static_cast<size_t>(end - start));
    }

    // Drops the pending run and the refusal.
    void Reset();
    size_t GetPendingSize() const { return mPending.size(); }

private:
    // The first byte equal to value in [from, end), or end.
    static const uint8_t* FindByte(const uint8_t* from, const uint8_t* end, uint8_t value) {
        const void* found = from < end ? std::memchr(from, value, static_cast<size_t>(end - from)) : nullptr;
        return found != nullptr ? static_cast<const uint8_t*>(found) : end;
    }
    bool Append(const uint8_t* data, size_t size);
    bool Refuse();

    std::string mPending;
    bool mbRefused = false;
};
