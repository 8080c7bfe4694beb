// The engine program on a game folder of movies the player refuses, wholly or in part: its boot
// script points one movie agent after another at each of them, twice over, and writes down the
// status each ends in. Every found-but-refused movie is named once on the error stream as
// "<file>: <reason>" however often it is played: garbage bytes, a cut file, playlists naming an
// absolute path, a parent folder, an "http:" or "file:" address, themselves or a missing
// segment (those with nothing else to play end in error), the same refused or missing segments
// between real ones (the movie plays the rest to its end), and a movie whose sound stream the
// player cannot open (it plays silent). A movie that is not there at all ends in error and is
// not named.
#include "EngineProgramTestSupport.h"

#include "MovieWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace engine_movie_refusal_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

struct RefusedMovie {
    std::string mFile;
    // The status the movie ends in.
    std::string mStatus;
    // Whether it is named, and how its line's reason starts.
    bool mbNamed;
    std::string mReason;
};

// A finished playlist of the segments named, half a second each.
std::string Playlist(const std::vector<std::string>& segments) {
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (const std::string& segment : segments) {
        text += "#EXTINF:0.500000,\n" + segment + "\n";
    }
    return text + "#EXT-X-ENDLIST\n";
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Under a camera, plays each source to its end (or for 300 frames) on a fresh agent, every
// source twice, and writes "<source> <status>" for each play.
std::string BootScript(const std::vector<RefusedMovie>& movies) {
    std::string sources;
    for (const RefusedMovie& movie : movies) {
        sources += "\"" + movie.mFile + "\", ";
    }
    return "SceneOpen(\"cinema.scene\")\n"
           "ThreadStart(function()\n"
           "    for _ = 1, 30 do\n"
           "        if SceneIsActive(\"cinema.scene\") then\n"
           "            break\n"
           "        end\n"
           "        WaitForNextFrame()\n"
           "    end\n"
           "    AgentCreate(\"eye\", \"module_camera.prop\")\n"
           "    AgentSetProperty(\"eye\", \"Camera Push\", true)\n"
           "    local sources = {" +
           sources +
           "}\n"
           "    local out = io.open(\"results.txt\", \"w\")\n"
           "    local plays = 0\n"
           "    for pass = 1, 2 do\n"
           "        for _, source in ipairs(sources) do\n"
           "            plays = plays + 1\n"
           "            local name = \"screen\" .. plays\n"
           "            AgentCreate(name, \"module_hls.prop\")\n"
           "            AgentSetProperty(name, \"Movie - Source\", source)\n"
           "            local status = MovieGetStatus(name)\n"
           "            for _ = 1, 300 do\n"
           "                status = MovieGetStatus(name)\n"
           "                if status == \"finished\" or status == \"error\" then\n"
           "                    break\n"
           "                end\n"
           "                WaitForNextFrame()\n"
           "            end\n"
           "            out:write(source, \" \", status, \"\\n\")\n"
           "            AgentDestroy(name)\n"
           "        end\n"
           "    end\n"
           "    out:close()\n"
           "    EngineQuit()\n"
           "end)\n";
}

TEST(EngineMovieRefusalTest, EachRefusedMovieIsNamedOnceWithItsReason) {
    EngineProgram program("MovieRefusal");
    GameFolder game(program.Root() / "RefusalGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("cinema.scene", EngineWrittenEmptyScene("cinema.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    // The engine's effects, as the sample carries them: a movie moves on as it is drawn.
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / "effects.k4fxpack", game.Path() / "effects.k4fxpack");
    ASSERT_EQ(MovieWriter::WriteFfv1Movie((game.Path() / "movie.mkv").string()), "");
    // seg0.ts and seg1.ts, half a second each.
    ASSERT_EQ(MovieWriter::WriteMpeg2Playlist(game.Path().string(), "list.m3u8"), "");
    const std::string movie = ReadText(game.Path() / "movie.mkv");
    ASSERT_GT(movie.size(), 4096u);

    game.WriteFile("garbage.mkv", Bytes(std::string(3000, '\x5a')));
    // Its header and the start of its first cluster: the rest of the file is gone.
    game.WriteFile("cut.mkv", Bytes(movie.substr(0, 300)));
    const std::string absolute = (game.Path() / "seg0.ts").string();
    // A reason shows at most 80 characters of a name, then "...": the test's folder may be deep.
    constexpr size_t kShownChars = 80;
    const std::string shownAbsolute =
        absolute.size() > kShownChars ? absolute.substr(0, kShownChars) + "...\"" : absolute + "\"";
    game.WriteFile("absolute.m3u8", Bytes(Playlist({absolute})));
    game.WriteFile("parent.m3u8", Bytes(Playlist({"../seg0.ts"})));
    game.WriteFile("remote.m3u8", Bytes(Playlist({"http://127.0.0.1:9/seg0.ts"})));
    game.WriteFile("local.m3u8", Bytes(Playlist({"file:seg0.ts"})));
    game.WriteFile("itself.m3u8", Bytes(Playlist({"itself.m3u8"})));
    game.WriteFile("missing.m3u8", Bytes(Playlist({"gone.ts"})));
    game.WriteFile("gap.m3u8", Bytes(Playlist({"seg0.ts", "gone.ts", "seg1.ts"})));
    game.WriteFile("detour.m3u8", Bytes(Playlist({"seg0.ts", "http://127.0.0.1:9/seg1.ts", "seg1.ts"})));
    // The movie with its sound stream's codec renamed to one no decoder knows.
    std::string silent = movie;
    const size_t codec = silent.find("A_FLAC");
    ASSERT_NE(codec, std::string::npos);
    silent.replace(codec, 6, "A_ZZZZ");
    game.WriteFile("silent.mkv", Bytes(silent));

    // No file's name is a part of another's, so each is counted on its own.
    const std::vector<RefusedMovie> movies = {
        {"garbage.mkv", "error", true, "not a movie"},
        {"cut.mkv", "error", true, ""},
        {"absolute.m3u8", "error", true, "names \"" + shownAbsolute + ", which is not a file beside it"},
        {"parent.m3u8", "error", true, "names \"../seg0.ts\", which is not a file beside it"},
        {"remote.m3u8", "error", true, "names \"http://127.0.0.1:9/seg0.ts\", which is not a file beside it"},
        {"local.m3u8", "error", true, "names \"file:seg0.ts\", which is not a file beside it"},
        {"itself.m3u8", "error", true, "names itself"},
        {"missing.m3u8", "error", true, "names \"gone.ts\", which is missing"},
        {"gap.m3u8", "finished", true, "names \"gone.ts\", which is missing"},
        {"detour.m3u8", "finished", true,
         "names \"http://127.0.0.1:9/seg1.ts\", which is not a file beside it"},
        {"silent.mkv", "finished", true, "the movie's sound is not played: no decoder for its sound stream"},
        {"nothere.mkv", "error", false, ""},
        {"movie.mkv", "finished", false, ""},
    };
    game.WriteScript("_boot.lua", BootScript(movies), ENGINE_TEST_SCRIPT_KEY);

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 4000),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    std::map<std::string, std::vector<std::string>> statuses;
    std::istringstream results(ReadText(game.Path() / "results.txt"));
    for (std::string source, status; results >> source >> status;) {
        statuses[source].push_back(status);
    }
    for (const RefusedMovie& movie : movies) {
        const std::string& file = movie.mFile;
        EXPECT_EQ(statuses[file], std::vector<std::string>(2, movie.mStatus)) << file;
        const std::string prefix = file + ": ";
        if (!movie.mbNamed) {
            EXPECT_EQ(Count(run.mErr, file), 0u) << file << "\n" << run.mErr;
            continue;
        }
        // One line for the file, at the start of a line, with its reason.
        EXPECT_EQ(Count(run.mErr, file), 1u) << file << "\n" << run.mErr;
        EXPECT_EQ(Count("\n" + run.mErr, "\n" + prefix + movie.mReason), 1u) << file << "\n" << run.mErr;
    }
}

} // namespace engine_movie_refusal_test
