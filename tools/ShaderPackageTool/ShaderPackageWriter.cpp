/*
 * Builds the bytes of a shader package in stages, each working on the result of the one before. A
 * source's declarations are found by pattern matching and become binding records, which are packed
 * in front of its text as a blob; the blobs are then laid out behind the shader and program
 * tables, and the whole gets an outer header. Numbers are written low byte first whatever the
 * host's byte order. Offsets not yet known when their fields are written go out as zero and are
 * filled in later.
 */
#include "ShaderPackageWriter.h"

#include <cctype>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <sstream>

namespace ShaderPackageWriter {

namespace {

// Appends the low byte first: 0x0102 becomes 02 01 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int32_t shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}
// The low half goes first, which keeps all eight bytes in low-to-high order.
void Put64(std::vector<uint8_t>& out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}
// Overwrites four bytes already in out and does not grow it, so at + 4 must not pass its end.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int32_t shift = 0; shift < 32; shift += 8) {
        out[at + static_cast<size_t>(shift / 8)] = static_cast<uint8_t>(value >> shift);
    }
}

// A name's position here is its bit number in the vertex input mask, so reordering the list
// changes the meaning of the masks written.
const char* const kSemantics[] = {"POSITION",     "NORMAL", "TANGENT", "BLENDWEIGHT",
                                  "BLENDINDICES", "COLOR",  "TEXCOORD"};

// std140 size and alignment, in 32-bit words, of the basic types a uniform block holds.
bool TypeWords(const std::string& type, uint32_t& size, uint32_t& align) {
    struct Entry {
        const char* mName;
        uint32_t mSize;
        uint32_t mAlign;
    };
    // A vec3 takes 3 words but aligns to 4, so a float after it fills the fourth. Matrices count
    // whole columns: mat3x4 is three columns of four words, mat4x3 is four columns of three padded
    // to four.
    static const Entry kTypes[] = {{"float", 1, 1}, {"int", 1, 1},   {"uint", 1, 1},    {"bool", 1, 1},
                                   {"vec2", 2, 2},  {"ivec2", 2, 2}, {"uvec2", 2, 2},   {"vec3", 3, 4},
                                   {"ivec3", 3, 4}, {"uvec3", 3, 4}, {"vec4", 4, 4},    {"ivec4", 4, 4},
                                   {"uvec4", 4, 4}, {"mat4", 16, 4}, {"mat3x4", 12, 4}, {"mat4x3", 16, 4}};
    for (const Entry& entry : kTypes) {
        if (type == entry.mName) {
            size = entry.mSize;
            align = entry.mAlign;
            return true;
        }
    }
    return false;
}

// Rounds up to a multiple of to, which must not be 0: 5 to a multiple of 4 gives 8, and 8 stays 8.
uint32_t RoundUp(uint32_t value, uint32_t to) {
    return (value + to - 1) / to * to;
}

} // namespace

// The layout is the record count, the text length, the input mask for a vertex shader, the
// records, the optional magic word and the text. The text has no terminator; its end comes from
// the length.
std::vector<uint8_t> BuildBlob(uint32_t kind, uint64_t vertexInputMask, const std::vector<Binding>& bindings,
                               const std::string& text, bool withMagic) {
    std::vector<uint8_t> blob;
    Put32(blob, static_cast<uint32_t>(bindings.size()));
    // The length covers the magic word too, so 100 bytes of text are recorded as 104 with it.
    Put32(blob, static_cast<uint32_t>(text.size() + (withMagic ? 4 : 0)));
    // Only a vertex blob has these eight bytes, so finding the records takes the shader's kind,
    // which BuildContents stores in the shader's table entry.
    if (kind == 0) {
        Put64(blob, vertexInputMask);
    }
    // Each record is seven bytes with no padding, written field by field so that the struct's
    // layout in memory plays no part.
    for (const Binding& binding : bindings) {
        blob.push_back(static_cast<uint8_t>(binding.mId));
        blob.push_back(static_cast<uint8_t>(binding.mId >> 8));
        blob.push_back(static_cast<uint8_t>(binding.mSizeWords));
        blob.push_back(static_cast<uint8_t>(binding.mSizeWords >> 8));
        blob.push_back(binding.mSlot);
        blob.push_back(binding.mSamplerSlot);
        blob.push_back(binding.mWritable);
    }
    if (withMagic) {
        Put32(blob, 0x4C47344B);
    }
    blob.insert(blob.end(), text.begin(), text.end());
    return blob;
}

// Matches the text as it stands, without running the preprocessor, so a declaration inside an #if
// counts whichever branch is taken. Both outputs are reset first; after a failure they may hold
// what was found up to then.
bool GlslDeclarations(const std::string& text, uint32_t kind, uint64_t& vertexInputMask,
                      std::vector<Binding>& bindings, std::string& error) {
    vertexInputMask = 0;
    bindings.clear();
    if (kind == 0) {
        static const std::regex input(R"(\bin\s+\w+\s+in_([A-Z]+)(\d+)\s*;)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), input); it != std::sregex_iterator();
             ++it) {
            const std::string semantic = (*it)[1];
            const int32_t index = std::atoi((*it)[2].str().c_str());
            int32_t found = -1;
            for (int32_t i = 0; i < 7; ++i) {
                found = semantic == kSemantics[i] ? i : found;
            }
            if (found < 0 || index < 0 || index > 7) {
                error = "unknown vertex input in_" + semantic + (*it)[2].str();
                return false;
            }
            // Each index has eight bits, one per semantic: in_TEXCOORD1 sets bit 8 * 1 + 6 = 14.
            // The highest is bit 62, hence the 64-bit one.
            vertexInputMask |= uint64_t{1} << (8 * index + found);
        }
    }
    // Uniform blocks: layout(std140, binding = N) uniform Name { members };
    static const std::regex block(
        R"(layout\s*\(\s*std140\s*,\s*binding\s*=\s*(\d+)\s*\)\s*uniform\s+\w+\s*\{([^}]*)\})");
    // The type is the word just before the member's name, so a precision qualifier in front, as in
    // "highp vec4 a;", is passed over.
    static const std::regex member(R"((\w+)\s+\w+\s*(\[\s*(\d+)\s*\])?\s*;)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator();
         ++it) {
        const uint32_t id = static_cast<uint32_t>(std::atoi((*it)[1].str().c_str()));
        if (id >= 30) {
            error = "uniform block binding " + (*it)[1].str() + " is not a constant-buffer id (0-29)";
            return false;
        }
        uint32_t words = 0;
        const std::string members = (*it)[2];
        for (auto m = std::sregex_iterator(members.begin(), members.end(), member);
             m != std::sregex_iterator(); ++m) {
            uint32_t size = 0;
            uint32_t align = 0;
            if (!TypeWords((*m)[1], size, align)) {
                error = "uniform block member of type " + (*m)[1].str() + " has no std140 size here";
                return false;
            }
            // In std140 an array starts at a multiple of 4 words and each element is padded to
            // one: float[3] after 5 words starts at 8 and ends at 20.
            if ((*m)[2].matched) {
                const uint32_t count = static_cast<uint32_t>(std::atoi((*m)[3].str().c_str()));
                words = RoundUp(words, 4) + RoundUp(size, 4) * count;
            } else {
                // A vec3 after one float starts at word 4 and ends at 7; a float after a vec3 goes
                // straight into word 3.
                words = RoundUp(words, align) + size;
            }
        }
        words = RoundUp(words, 4);
        // A block in which no member was matched comes out as 0 words. The upper limit is 64 KB
        // and also keeps the size within the record's 16 bits.
        if (words == 0 || words > 16384) {
            error = "uniform block at binding " + (*it)[1].str() + " has a size of " + std::to_string(words) +
                    " words";
            return false;
        }
        // For a constant buffer the id is also the slot; 255 stands for no sampler.
        bindings.push_back(Binding{static_cast<uint16_t>(id), static_cast<uint16_t>(words),
                                   static_cast<uint8_t>(id), 255, 0});
    }
    // Textures and images: layout(binding = U) uniform sampler*/image* name;
    static const std::regex texture(
        R"(layout\s*\(([^)]*)\)\s*(?:\w+\s+)*uniform\s+(?:\w+\s+)*([iu]?(sampler|image)\w*)\s+\w+\s*;)");
    // Searched for inside the qualifiers because the binding need not come first, as in "rgba8,
    // binding = 2".
    static const std::regex bindingNumber(R"(binding\s*=\s*(\d+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), texture); it != std::sregex_iterator();
         ++it) {
        std::smatch number;
        const std::string qualifiers = (*it)[1];
        if (!std::regex_search(qualifiers, number, bindingNumber)) {
            error = "texture " + (*it)[2].str() + " has no binding";
            return false;
        }
        const uint32_t unit = static_cast<uint32_t>(std::atoi(number[1].str().c_str()));
        const bool image = (*it)[3] == "image";
        const bool texelBuffer = (*it)[2].str().find("Buffer") != std::string::npos;
        uint32_t id = 0;
        // Texel buffers at units 91 to 121 share ids 30 to 60 with the storage buffers below: unit
        // 93 gives id 32, as does storage binding 2.
        if (texelBuffer && unit >= 91 && unit <= 121) {
            id = unit - 91 + 30;
        } else if (unit <= 90) {
            // Units 0 to 90 map to ids 61 to 151, just past the buffers, so unit 3 is id 64.
            id = unit + 61;
        } else {
            error = "texture unit " + number[1].str() + " names no parameter";
            return false;
        }
        // The size is 0 because only uniform blocks have one. An image has no sampler slot and is
        // marked writable; a sampler uses its unit for both slots.
        bindings.push_back(Binding{static_cast<uint16_t>(id), 0, static_cast<uint8_t>(unit),
                                   static_cast<uint8_t>(image ? 255 : unit),
                                   static_cast<uint8_t>(image ? 1 : 0)});
    }
    // Storage buffers: layout(std430, binding = S) [memory qualifiers] buffer Name { ... }; only a
    // readonly one is not written. Every std430 declaration must be one of these: a buffer left
    // out of the records would never be bound.
    static const std::regex storage(
        R"(layout\s*\(\s*std430\s*,\s*binding\s*=\s*(\d+)\s*\)\s*((?:(?:readonly|writeonly|coherent|volatile|restrict)\s+)*)buffer\s+\w+)");
    static const std::regex anyStorage(R"(layout\s*\(\s*std430\b)");
    // Counts the std430 openings and compares them with the full matches, so a block the longer
    // pattern cannot read stops the build.
    const auto declared =
        std::distance(std::sregex_iterator(text.begin(), text.end(), anyStorage), std::sregex_iterator());
    if (std::distance(std::sregex_iterator(text.begin(), text.end(), storage), std::sregex_iterator()) !=
        declared) {
        error = "a std430 block is not of the form layout(std430, binding = S) [qualifiers] buffer Name";
        return false;
    }
    static const std::regex readOnly(R"(\breadonly\b)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), storage); it != std::sregex_iterator();
         ++it) {
        const uint32_t slot = static_cast<uint32_t>(std::atoi((*it)[1].str().c_str()));
        if (slot > 30) {
            error = "storage binding " + (*it)[1].str() + " names no buffer parameter (0-30)";
            return false;
        }
        // The record's slot is the buffer's own (91 + binding, as for a texel buffer), apart from
        // the textures' 0-90: a device binds textures and buffers through one range of slots.
        bindings.push_back(
            Binding{static_cast<uint16_t>(slot + 30), 0, static_cast<uint8_t>(slot + 91), 255,
                    static_cast<uint8_t>(std::regex_search((*it)[2].str(), readOnly) ? 0 : 1)});
    }
    return true;
}

std::vector<uint8_t> BuildContents(const Package& package) {
    std::vector<uint8_t> out;
    // The header is five words, which puts H at byte 16, where Set32 writes it below.
    Put32(out, 0x844FF3C8);
    Put32(out, package.mVersion);
    Put32(out, static_cast<uint32_t>(package.mPrograms.size()));
    Put32(out, static_cast<uint32_t>(package.mShaders.size()));
    Put32(out, 0); // H, set below
    std::vector<size_t> offsetFields;
    for (const Shader& shader : package.mShaders) {
        Put32(out, shader.mKind);
        for (uint32_t word : shader.mMask) {
            Put32(out, word);
        }
        // Keeps the position and not a pointer, since out may move as it grows. Entry i belongs to
        // shader i.
        offsetFields.push_back(out.size());
        Put32(out, 0);
        Put32(out, static_cast<uint32_t>(shader.mBlob.size()));
    }
    for (const Program& program : package.mPrograms) {
        Put32(out, program.mEffectType);
        for (uint32_t word : program.mFeatures) {
            Put32(out, word);
        }
        Put64(out, program.mMaterialKey);
        Put32(out, program.mQuality);
        // The pass count comes before the override count, yet the override entries come before the
        // passes; a reader has to follow both orders.
        Put32(out, static_cast<uint32_t>(program.mPasses.size()));
        Put32(out, static_cast<uint32_t>(program.mOverrides.size()));
        for (const Override& entry : program.mOverrides) {
            Put32(out, entry.mTextureIndex);
            Put32(out, entry.mValue);
            Put32(out, entry.mMask);
        }
        for (const Pass& pass : program.mPasses) {
            // A compute pass is three group sizes and one shader index; other passes hold state
            // words, masks and shader indices. The flag picks the layout but is not itself
            // written.
            if (program.mbCompute) {
                for (uint32_t size : pass.mGroupSize) {
                    Put32(out, size);
                }
                Put32(out, static_cast<uint32_t>(pass.mShaders[0]));
            } else {
                for (uint32_t word : pass.mRenderState) {
                    Put32(out, word);
                }
                for (uint32_t word : pass.mRenderStateMask) {
                    Put32(out, word);
                }
                for (int32_t shader : pass.mShaders) {
                    // An absent shader, -1, is written as 0xFFFFFFFF.
                    Put32(out, static_cast<uint32_t>(shader));
                }
            }
        }
    }
    // H is the size of everything ahead of the blobs, so it must be set before the first one is
    // appended.
    Set32(out, 16, static_cast<uint32_t>(out.size()));
    for (size_t index = 0; index < package.mShaders.size(); ++index) {
        // Offsets count from the start of these contents, not of the container. Blobs follow one
        // another without padding: with H at 200 and a first blob of 50 bytes, the second starts
        // at 250.
        Set32(out, offsetFields[index], static_cast<uint32_t>(out.size()));
        out.insert(out.end(), package.mShaders[index].mBlob.begin(), package.mShaders[index].mBlob.end());
    }
    return out;
}

std::vector<uint8_t> WrapInContainer(const std::vector<uint8_t>& contents) {
    std::vector<uint8_t> out;
    Put32(out, 0x4356434E); // "CVCN"
    // The size counts the contents alone, without the 12 bytes of this header.
    Put64(out, contents.size());
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

} // namespace ShaderPackageWriter
