// scene_data_writer: writes the sample game's scene and the meshes, materials, texture and
// module files it uses into a folder, through the engine's own serializers.
//
//   scene_data_writer <output folder>
//
// The folder is created when missing. Each file is written under a temporary name and renamed
// into place, so a failure leaves no partial file.
#include "SampleSceneData.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scene_data_writer <output folder>\n");
        return 2;
    }
    std::error_code code;
    std::filesystem::create_directories(argv[1], code);
    if (code) {
        std::fprintf(stderr, "scene_data_writer: cannot create %s\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!SampleSceneData::WriteSampleSceneData(argv[1], error)) {
        std::fprintf(stderr, "scene_data_writer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
