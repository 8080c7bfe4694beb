/*
 * Turns manifest text into a package in one forward walk, so a shader or program must stand above
 * the lines that use it. A shader line takes its source through macro insertion, constant
 * expansion, the writer's declaration scan and blob building, in that order, because the scan has
 * to see the generated uniform blocks. A program line appends a program, and the override and pass
 * lines after it attach to the one appended last. Shader names exist only while parsing; passes
 * keep indices into the package's shader list.
 */
#include "ShaderPackageManifest.h"

#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A decimal or 0x-hexadecimal number of at most bits bits. A sign or a value out of range is
// refused rather than wrapped into the field; leading zeros keep a number decimal (never octal).
bool Number(const std::string& text, uint64_t& out, int32_t bits = 32) {
    // A bare "0x" has only two characters, so it is taken as decimal and then refused at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const auto isDigit = [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
    };
    // The check comes before strtoull because strtoull itself skips leading spaces and accepts a
    // sign, turning "-1" into a huge value.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return false;
    }
    char* end = nullptr;
    // strtoull reports overflow through errno and does not reset it on success, so an old value
    // would look like a failure.
    errno = 0;
    out = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // The 64-bit case is tested first because shifting a 64-bit value by 64 is undefined. With 32
    // bits, 0xFFFFFFFF >> 32 is 0 and passes, while 0x100000000 gives 1 and is refused.
    return errno == 0 && end != nullptr && *end == '\0' && (bits == 64 || out >> bits == 0);
}

// The GLSL reading words [first, first + count) of the block's uvec4 array as one value.
std::string Words(const std::string& array, const std::string& first, int32_t count) {
    // Word w of the buffer is component w % 4 of element w / 4. With first standing for 14 and a
    // count of 2, the parts read [3][2] and [3][3]. The parentheses around each sum keep / and %
    // from binding to the last term alone.
    std::string parts;
    for (int32_t c = 0; c < count; ++c) {
        const std::string word = "(" + first + " + " + std::to_string(c) + ")";
        parts += (c != 0 ? ", " : "") + array + "[" + word + " / 4][" + word + " % 4]";
    }
    // One word stays a bare uint, as GLSL has no one-component vector type.
    return count == 1 ? parts : "uvec" + std::to_string(count) + "(" + parts + ")";
}

// The uniform block and constant macros of constant buffer id.
bool EmitConstants(int32_t id, std::string& out, std::string& error) {
    const EffectParameterDesc& desc = EffectParameterGetDesc(id);
    // The size becomes the length of the uvec4 array below, so it has to be known here.
    if (desc.mSize <= 0) {
        error = std::string("constant buffer ") + desc.mpName + " has no fixed size";
        return false;
    }
    const std::string name = desc.mpName;
    const std::string array = name + "_words";
    // This text must keep the form GlslDeclarations matches for a uniform block, since that is how
    // the buffer gets its binding record; the binding number is the parameter id. The length
    // rounds up to whole uvec4s: 18 words give 5 elements, recorded as 20 words.
    out = "layout(std140, binding = " + std::to_string(id) + ") uniform K4_" + name + " {\n    uvec4 " +
          array + "[" + std::to_string((desc.mSize + 3) / 4) + "];\n};\n";
    int32_t first = 0;
    int32_t count = 0;
    EffectConstantGetBufferRange(id, first, count);
    for (int32_t index = first; index < first + count; ++index) {
        const EffectConstantDesc& constant = EffectConstantGetDesc(index);
        std::string constantName = constant.mpName;
        // A space left before "(i)" would make the preprocessor define a plain macro whose text
        // starts with "(i)", not one taking an argument.
        while (!constantName.empty() && constantName.back() == ' ') {
            constantName.pop_back();
        }
        const EffectValueTypeDesc& type = EffectValueTypeGetDesc(constant.mValueType);
        const int32_t words = type.mWords;
        const bool matrix = constant.mValueType == eEffectValueType_Float4x4;
        // Values never cross a multiple of 4 words and arrays of four-word elements start at
        // one, so all but arrays of shorter values read one uvec4 (or four for a matrix) with a
        // swizzle; those arrays read their words one by one.
        static const char kComponents[] = "xyzw";
        // Offsets count 32-bit words from the start of the buffer, not bytes.
        const int32_t offset = constant.mOffset;
        const bool packedArray = constant.mArrayLength > 0 && words < 4;
        // Each array element takes one uvec4, or four for a matrix, so row 1 of a matrix array at
        // word 32 reads [9 + (i) * 4]. The parentheses keep an argument such as a + b together.
        const std::string element =
            constant.mArrayLength > 0 ? " + (i)" + (words == 16 ? std::string(" * 4") : "") : "";
        // Gives the raw unsigned words of one row; values other than matrices have row 0 only.
        auto vector = [&](int32_t row) {
            if (packedArray) {
                // Appended to one string: a text put in front of a temporary string inserts
                // at its start, which GCC's -O3 warns about as an overlapping copy.
                std::string index("(");
                index.append(std::to_string(offset))
                    .append(" + (i) * ")
                    .append(std::to_string(words))
                    .append(")");
                return Words(array, index, words);
            }
            // The swizzle starts at the value's place inside its uvec4: two words at offset 6 read
            // [1].zw. A full xyzw is left out as it changes nothing.
            std::string swizzle;
            for (int32_t c = 0; c < (matrix ? 4 : words); ++c) {
                swizzle += kComponents[(offset + c) % 4];
            }
            return array + "[" + std::to_string(offset / 4 + row) + element + "]" +
                   (swizzle == "xyzw" ? "" : "." + swizzle);
        };
        std::string value;
        if (matrix) {
            // GLSL's mat4 takes vectors as columns, so each run of four words in the buffer
            // becomes one column.
            value = "mat4(";
            for (int32_t row = 0; row < 4; ++row) {
                value += (row != 0 ? ", " : "") + std::string("uintBitsToFloat(") + vector(row) + ")";
            }
            value += ")";
        } else {
            const std::string raw = vector(0);
            const int32_t base = constant.mValueType;
            // The words are declared as uints, so a float needs its bits reinterpreted: 1.0 is
            // stored as 0x3F800000, and a plain conversion would yield 1065353216.0. The range
            // tests rely on the one- to four-component enumerators being consecutive.
            if (base >= eEffectValueType_Float && base <= eEffectValueType_Float4) {
                value = "uintBitsToFloat(" + raw + ")";
            } else if (base >= eEffectValueType_Int && base <= eEffectValueType_Int4) {
                // Converting uint to int keeps the bit pattern in GLSL, so negative values come
                // through without a special function.
                value = (words == 1 ? std::string("int") : "ivec" + std::to_string(words)) + "(" + raw + ")";
            } else {
                value = raw;
            }
        }
        out += "#define " + constantName + (constant.mArrayLength > 0 ? "(i) " : " ") + value + "\n";
    }
    return true;
}

// Replaces every "#pragma k4_constants <name>" line of source.
bool ExpandConstants(std::string& source, std::string& error) {
    std::istringstream lines(source);
    std::string result;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string pragma;
        std::string what;
        std::string name;
        words >> pragma >> what >> name;
        if (pragma == "#pragma" && what == "k4_constants") {
            int32_t id = -1;
            // Constant buffers are parameters 0 to 29, the same range GlslDeclarations accepts as
            // uniform block bindings.
            for (int32_t candidate = 0; candidate < 30; ++candidate) {
                id = name == EffectParameterGetDesc(candidate).mpName ? candidate : id;
            }
            std::string block;
            if (id < 0) {
                error = "no constant buffer is named " + name;
                return false;
            }
            if (!EmitConstants(id, block, error)) {
                return false;
            }
            result += block;
        } else {
            // Putting the newline back also ends the last line with one, even when the source had
            // none.
            result += line + "\n";
        }
    }
    // The caller's text is replaced only after every line has passed, so a failure leaves it as it
    // was.
    source = result;
    return true;
}

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string& error, int line, const std::string& message) {
    error = "line " + std::to_string(line) + ": " + message;
    return false;
}

} // namespace

// Appends to package without clearing it. Shader indices are taken from the list's current size,
// so they also hold when it already has entries.
bool ShaderPackageManifest::Parse(const std::string& manifest, const ReadFile& readFile,
                                  ShaderPackageWriter::Package& package, std::string& error) {
    std::map<std::string, int32_t> shaderIndex;
    std::istringstream lines(manifest);
    std::string text;
    int lineNumber = 0;
    while (std::getline(lines, text)) {
        ++lineNumber;
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        // The empty test must come first, as w[0] does not exist on a blank line. Only a '#' at
        // the start skips a line; later on a line it is an ordinary word.
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        // n runs parallel to w: n[i] is the value of word i once numbers() has read it, and 0
        // until then.
        std::vector<uint64_t> n(w.size(), 0);
        if (w[0] == "shader") {
            // These values go into the package, and the writer treats kind 0 as the vertex shader
            // when it collects inputs and writes their mask.
            static const std::map<std::string, uint32_t> kKinds = {
                {"vertex", 0}, {"pixel", 1}, {"geometry", 2}, {"compute", 3}};
            // The count is tested first so that w[1] to w[3] exist. A repeated name is refused,
            // since later passes could not tell which shader it meant.
            if (w.size() < 4 || kKinds.count(w[2]) == 0 || shaderIndex.count(w[1]) != 0) {
                return Fail(error, lineNumber,
                            "expected: shader <new name> vertex|pixel|geometry|compute <file> [<macro>...]");
            }
            std::string source;
            // Calling an empty std::function throws, so a missing reader is reported as an
            // unreadable file.
            if (!readFile || !readFile(w[3], source)) {
                return Fail(error, lineNumber, "cannot read " + w[3]);
            }
            if (w.size() > 4) {
                // The variant's macros go right after the #version line, which must come first.
                const size_t end = source.find('\n');
                if (source.compare(0, 8, "#version") != 0 || end == std::string::npos) {
                    return Fail(error, lineNumber, w[3] + ": a shader with macros starts with #version");
                }
                std::string macros;
                for (size_t i = 4; i < w.size(); ++i) {
                    // Only identifiers pass, so a word such as FOG=2 is refused; every macro has
                    // the value 1.
                    const bool name = std::all_of(w[i].begin(), w[i].end(), [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
                    });
                    if (!name || std::isdigit(static_cast<unsigned char>(w[i][0])) != 0) {
                        return Fail(error, lineNumber, "macro " + w[i] + " is not a name");
                    }
                    macros += "#define " + w[i] + " 1\n";
                }
                source.insert(end + 1, macros);
            }
            ShaderPackageWriter::Shader shader;
            shader.mKind = kKinds.at(w[2]);
            uint64_t inputs = 0;
            std::vector<ShaderPackageWriter::Binding> bindings;
            std::string problem;
            if (!ExpandConstants(source, problem)) {
                return Fail(error, lineNumber, w[3] + ": " + problem);
            }
            if (!ShaderPackageWriter::GlslDeclarations(source, shader.mKind, inputs, bindings, problem)) {
                return Fail(error, lineNumber, w[3] + ": " + problem);
            }
            for (const ShaderPackageWriter::Binding& binding : bindings) {
                // One bit per parameter id: id 61 sets bit 29 of word 1. The highest id the scan
                // yields is 151, bit 23 of word 4.
                shader.mMask[binding.mId / 32] |= 1u << (binding.mId % 32);
            }
            // The blob stores the expanded source, the very text that was scanned, so its records
            // and its GLSL agree.
            shader.mBlob = ShaderPackageWriter::BuildBlob(shader.mKind, inputs, bindings, source);
            // The index is the size before the push below, and the name is registered only once
            // the shader is complete.
            shaderIndex[w[1]] = static_cast<int32_t>(package.mShaders.size());
            package.mShaders.push_back(std::move(shader));
            continue;
        }
        // Words [from, to) as 32-bit numbers, but word wide as a 64-bit one.
        auto numbers = [&](size_t from, size_t to, size_t wide = 0) {
            // Word 0 is the keyword and is not read as a number, so the default wide of 0 means no
            // 64-bit word.
            for (size_t i = from; i < to; ++i) {
                if (i >= w.size() || !Number(w[i], n[i], i == wide ? 64 : 32)) {
                    return false;
                }
            }
            return true;
        };
        // Both "-" and an unknown name give -1; the return value tells a deliberate gap from an
        // error.
        auto shaderRef = [&](const std::string& name, int32_t& out) {
            if (name == "-") {
                out = -1;
                return true;
            }
            auto found = shaderIndex.find(name);
            out = found != shaderIndex.end() ? found->second : -1;
            return found != shaderIndex.end();
        };
        if (w[0] == "program") {
            // The word count is tested before the numbers are read; of words 1 to 6 only the
            // material key, word 5, may use 64 bits.
            if ((w.size() != 7 && w.size() != 8) || !numbers(1, 7, 5) ||
                (w.size() == 8 && w[7] != "compute")) {
                return Fail(error, lineNumber,
                            "expected: program <type> <w0> <w1> <w2> <material key> <quality> [compute]");
            }
            ShaderPackageWriter::Program program;
            program.mEffectType = static_cast<uint32_t>(n[1]);
            for (int i = 0; i < 3; ++i) {
                program.mFeatures[i] = static_cast<uint32_t>(n[2 + static_cast<size_t>(i)]);
            }
            program.mMaterialKey = n[5];
            program.mQuality = static_cast<uint32_t>(n[6]);
            program.mbCompute = w.size() == 8;
            package.mPrograms.push_back(program);
        } else if (package.mPrograms.empty()) {
            // Past this check back() is valid for the branches below and for the limit test after
            // them.
            return Fail(error, lineNumber, "'" + w[0] + "' before any program");
        } else if (w[0] == "override") {
            if (w.size() != 4 || !numbers(1, 4)) {
                return Fail(error, lineNumber, "expected: override <index> <value> <mask>");
            }
            package.mPrograms.back().mOverrides.push_back(ShaderPackageWriter::Override{
                static_cast<uint32_t>(n[1]), static_cast<uint32_t>(n[2]), static_cast<uint32_t>(n[3])});
        } else if (w[0] == "pass") {
            ShaderPackageWriter::Pass pass;
            // Programs and passes must agree on compute, because BuildContents chooses one pass
            // layout for the whole program. The four-word form leaves the render state at the Pass
            // defaults.
            if ((w.size() != 4 && w.size() != 10) || package.mPrograms.back().mbCompute ||
                !shaderRef(w[1], pass.mShaders[0]) || !shaderRef(w[2], pass.mShaders[1]) ||
                !shaderRef(w[3], pass.mShaders[2]) || (w.size() == 10 && !numbers(4, 10))) {
                return Fail(error, lineNumber,
                            "expected: pass <vertex|-> <pixel|-> <geometry|-> [6 state words]");
            }
            // Words 4 to 6 are the state and 7 to 9 their masks, so word 4 pairs with word 7.
            for (size_t i = 0; w.size() == 10 && i < 3; ++i) {
                pass.mRenderState[i] = static_cast<uint32_t>(n[4 + i]);
                pass.mRenderStateMask[i] = static_cast<uint32_t>(n[7 + i]);
            }
            package.mPrograms.back().mPasses.push_back(pass);
        } else if (w[0] == "computepass") {
            ShaderPackageWriter::Pass pass;
            // The compute shader takes slot 0, the one slot BuildContents writes for a compute
            // pass.
            if (w.size() != 5 || !package.mPrograms.back().mbCompute || !numbers(1, 4) ||
                !shaderRef(w[4], pass.mShaders[0])) {
                return Fail(error, lineNumber, "expected: computepass <x> <y> <z> <compute shader>");
            }
            for (size_t i = 0; i < 3; ++i) {
                pass.mGroupSize[i] = static_cast<uint32_t>(n[1 + i]);
            }
            package.mPrograms.back().mPasses.push_back(pass);
        } else {
            return Fail(error, lineNumber, "unknown line '" + w[0] + "'");
        }
        // Tested after each append, so the line reported is the one that added the 256th entry.
        if (package.mPrograms.back().mPasses.size() > 255 ||
            package.mPrograms.back().mOverrides.size() > 255) {
            return Fail(error, lineNumber, "a program holds at most 255 passes and 255 overrides");
        }
    }
    return true;
}
