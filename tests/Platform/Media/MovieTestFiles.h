// What the movie tests share: a scratch folder holding the movie writer's files, and the
// player's file interface over a folder, recording every name asked for.
#pragma once

#include "MoviePlayer.h"
#include "MovieWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace movietest {

// Serves movie files from disk to the player and gives each test a folder of its own to write them
// in. FolderFiles notes the requested name under a lock, then hands out a File with its own
// stream, so open files keep separate positions. WrittenMovies writes its movies while it is
// constructed, into a MovieScratchFolder it owns; Failure() is empty when both were written.
class FolderFiles final : public MovieFileSystem {
public:
    explicit FolderFiles(std::filesystem::path folder) : mFolder(std::move(folder)) {}

    std::unique_ptr<MovieFile> Open(const char* name) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Recorded before the open, so names that turn out to be missing are listed too.
            mOpened.emplace_back(name);
        }
        auto file = std::make_unique<File>();
        file->mStream.open(mFolder / name, std::ios::binary);
        if (!file->mStream) {
            return nullptr;
        }
        file->mSize = static_cast<int64_t>(std::filesystem::file_size(mFolder / name));
        return file;
    }

    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOpened;
    }

private:
    struct File final : MovieFile {
        std::ifstream mStream;
        int64_t mSize = 0;
        int64_t Read(void* data, int64_t bytes) override {
            mStream.read(static_cast<char*>(data), bytes);
            const int64_t got = mStream.gcount();
            // A read past the end, say 64 bytes with 20 left, returns 20 but sets the stream's
            // fail bit; uncleared, it would make the next Seek or Read fail.
            mStream.clear();
            return got;
        }
        bool Seek(int64_t offset) override {
            // An offset equal to the size is allowed; a Read there gives 0.
            if (offset < 0 || offset > mSize) {
                return false;
            }
            mStream.seekg(offset);
            return static_cast<bool>(mStream);
        }
        int64_t GetSize() const override { return mSize; }
    };

    std::filesystem::path mFolder;
    std::mutex mMutex;
    std::vector<std::string> mOpened;
};

// A fresh empty folder of the process's own, removed with the object.
class MovieScratchFolder {
public:
    MovieScratchFolder() {
        // The process id keeps test processes running at once apart, the counter the folders
        // within one process.
        mFolder = std::filesystem::temp_directory_path() /
                  ("engine-movies-" + std::to_string(::getpid()) + "-" + std::to_string(sCount++));
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    ~MovieScratchFolder() {
        // With an error code a failed removal does not throw, which in a destructor would end the
        // process.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    MovieScratchFolder(const MovieScratchFolder&) = delete;
    MovieScratchFolder& operator=(const MovieScratchFolder&) = delete;
    const std::filesystem::path& Folder() const { return mFolder; }

private:
    static inline int sCount = 0;
    std::filesystem::path mFolder;
};

// A fresh folder with "movie.mkv" and "media/list.m3u8" (segments beside it); removed with
// the object.
class WrittenMovies {
public:
    WrittenMovies() {
        std::filesystem::create_directories(Folder() / "media");
        mFailure = MovieWriter::WriteFfv1Movie((Folder() / "movie.mkv").string());
        // The first failure is kept: the playlist is written only once the movie has succeeded.
        if (mFailure.empty()) {
            mFailure = MovieWriter::WriteMpeg2Playlist((Folder() / "media").string(), "list.m3u8");
        }
    }
    const std::filesystem::path& Folder() const { return mScratch.Folder(); }
    const std::string& Failure() const { return mFailure; }
    // A file that does not open gives an empty string, just as an empty file does.
    std::string Bytes(const std::string& name) const {
        std::ifstream file(Folder() / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    MovieScratchFolder mScratch;
    std::string mFailure;
};

// The largest difference of an RGBA pixel's colour channels from rgb.
inline int MovieColourDistance(const uint8_t* pixel, const uint8_t rgb[3]) {
    // (250, 10, 5) against (255, 0, 5) gives 10, not the sum 15.
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(static_cast<int>(pixel[c]) - static_cast<int>(rgb[c])));
    }
    return worst;
}

} // namespace movietest
