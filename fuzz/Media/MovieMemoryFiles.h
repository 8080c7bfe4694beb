// Movie files held in memory, for the fuzz target and the tests that replay its inputs: a map
// of names to bytes behind the player's file interface, recording every name asked for and
// every refusal told.
#pragma once

#include "MoviePlayer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MovieMemoryFiles final : public MovieFileSystem {
public:
    void Add(const std::string& name, std::string bytes) { mFiles[name] = std::move(bytes); }

    std::unique_ptr<MovieFile> Open(const char* name) override {
        mOpened.emplace_back(name);
        const auto found = mFiles.find(name);
        if (found == mFiles.end()) {
            return nullptr;
        }
        return std::make_unique<File>(&found->second);
    }

    void Refuse(const char* file, const char* reason) override {
        mRefused.push_back(std::string(file) + ": " + reason);
    }

    // Every name Open was given, in order.
    std::vector<std::string> mOpened;
    // Every refusal told, as "<file>: <reason>", in order.
    std::vector<std::string> mRefused;

private:
    class File final : public MovieFile {
    public:
        explicit File(const std::string* bytes) : mpBytes(bytes) {}
        int64_t Read(void* data, int64_t bytes) override {
            const int64_t left = static_cast<int64_t>(mpBytes->size()) - mPosition;
            const int64_t count = std::max<int64_t>(0, std::min(bytes, left));
            std::memcpy(data, mpBytes->data() + mPosition, static_cast<size_t>(count));
            mPosition += count;
            return count;
        }
        bool Seek(int64_t offset) override {
            if (offset < 0 || offset > static_cast<int64_t>(mpBytes->size())) {
                return false;
            }
            mPosition = offset;
            return true;
        }
        int64_t GetSize() const override { return static_cast<int64_t>(mpBytes->size()); }

    private:
        const std::string* mpBytes;
        int64_t mPosition = 0;
    };

    std::map<std::string, std::string> mFiles;
};
