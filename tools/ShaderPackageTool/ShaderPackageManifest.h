// ShaderPackageManifest: the shader package tool's reading of a manifest and its GLSL sources
// into the package the writer lays out. A library of its own so that tests reach the same
// reading the tool does.
//
// Manifest lines (blank lines and lines starting with '#' are skipped):
//   shader <name> vertex|pixel|geometry|compute <file.glsl> [<macro>...]
//     (each macro is defined as 1 right after the source's #version line)
//   program <effect type> <features word 0> <word 1> <word 2> <material key> <quality> [compute]
//   override <texture index> <value> <mask>
//   pass <vertex|-> <pixel|-> <geometry|-> [<3 render-state words> <3 mask words>]
//   computepass <x> <y> <z> <compute shader>
// Numbers may be decimal or 0x-hexadecimal. Each shader's bindings, parameter mask and vertex
// inputs come from its own declarations.
//
// A line "#pragma k4_constants <parameter name>" in a source is replaced by the uniform block of
// that constant buffer, made from the engine's constant-buffer layouts so that shaders and the
// code filling the buffers cannot drift apart: the block holds the buffer's words as uvec4
// values, and each constant is a macro reading its own words (a function-like macro taking the
// element index for arrays).
//
// Threads: any; needs the effect parameter table (EffectParameterTableInitialize) built first.
#pragma once

#include "ShaderPackageWriter.h"

#include <functional>
#include <string>

namespace ShaderPackageManifest {

// Reads a source named in the manifest (relative to the manifest's folder) into out.
using ReadFile = std::function<bool(const std::string& name, std::string& out)>;

// Reads manifest into package. False, with "line <n>: <what>" in error, at the first line that
// cannot be read; package then holds what the lines before it made.
bool Parse(const std::string& manifest, const ReadFile& readFile, ShaderPackageWriter::Package& package,
           std::string& error);

} // namespace ShaderPackageManifest
