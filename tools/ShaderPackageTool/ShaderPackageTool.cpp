// shader_package_tool: writes a shader package from a manifest and GLSL sources.
//
//   shader_package_tool <manifest> <output.k4fxpack>
//
// The manifest's form is ShaderPackageManifest's; files it names are relative to its folder.
// The output is written under a temporary name and renamed into place, so a failure leaves no
// partial file.
#include "Common/HostFiles.h"
#include "Render/Effects/EffectParameters.h"
#include "ShaderPackageManifest.h"
#include "ShaderPackageWriter.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shader_package_tool <manifest> <output.k4fxpack>\n");
        return 2;
    }
    const std::string manifestPath = argv[1];
    const size_t slash = manifestPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : manifestPath.substr(0, slash + 1);
    std::string manifest;
    if (!HostFiles::ReadWhole(manifestPath, manifest)) {
        std::fprintf(stderr, "shader_package_tool: cannot read %s\n", argv[1]);
        return 1;
    }
    EffectParameterTableInitialize();
    ShaderPackageWriter::Package package;
    std::string error;
    const auto read = [&folder](const std::string& name, std::string& out) {
        return HostFiles::ReadWhole(folder + name, out);
    };
    if (!ShaderPackageManifest::Parse(manifest, read, package, error)) {
        std::fprintf(stderr, "shader_package_tool: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> contents = ShaderPackageWriter::BuildContents(package);
    if (!HostFiles::WriteWhole(argv[2], ShaderPackageWriter::WrapInContainer(contents))) {
        std::fprintf(stderr, "shader_package_tool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
