/*
 * Reads a shader blob in one forward pass: the two counts, the input mask for a vertex shader, the
 * binding records, then the code. A cursor moves through the bytes, and each length is compared
 * with what is left before anything is read there. Records are scattered into a table indexed by
 * parameter id, while the code is left in place: the result points into the caller's bytes, which
 * must outlive it.
 */
#include "Render/Effects/EffectShaderBlob.h"

#include "Core/LittleEndian.h"

// A failure part way leaves the records read so far in out, so a caller must look at the return
// value before any field.
bool EffectShaderBlob::Read(const uint8_t* data, uint64_t size, uint32_t kind, EffectShaderBlobInfo& out) {
    // The reset gives every parameter the unused binding {0, 255, 255, 0}; the records below
    // overwrite just the ids they name.
    out = EffectShaderBlobInfo();
    // The two counts take 8 bytes. From here on position never exceeds size, so the unsigned size
    // - position below cannot wrap.
    if (data == nullptr || size < 8) {
        return false;
    }
    const uint32_t bindingCount = LoadLittleEndian32(data);
    const uint32_t codeSize = LoadLittleEndian32(data + 4);
    uint64_t position = 8;
    if (bindingCount > kEffectShaderParameterCount) {
        return false;
    }
    // Only kind 0 carries the mask, so a wrong kind shifts everything after it by 8 bytes: the
    // records of a pixel blob start at byte 8, those of a vertex blob at byte 16.
    if (kind == 0) {
        if (size - position < 8) {
            return false;
        }
        out.mVertexInputMask = LoadLittleEndian64(data + position);
        position += 8;
    }
    const uint64_t bindingBytes = static_cast<uint64_t>(bindingCount) * kEffectShaderBindingRecordSize;
    // The first test has to come first: it ensures that the subtraction in the second cannot wrap.
    // A pixel blob with 2 bindings and 100 bytes of code needs 8 + 14 + 100 = 122 bytes; 121
    // fails, and a longer blob passes with its extra bytes ignored.
    if (size - position < bindingBytes || size - position - bindingBytes < codeSize) {
        return false;
    }
    for (uint32_t index = 0; index < bindingCount; ++index, position += kEffectShaderBindingRecordSize) {
        const uint8_t* record = data + position;
        // Records are 7 bytes apart and so mostly unaligned; the fields are put together byte by
        // byte, low byte first. Bytes 0x2C 0x01 give 300.
        const uint32_t id = static_cast<uint32_t>(record[0] | record[1] << 8);
        const uint32_t words = static_cast<uint32_t>(record[2] | record[3] << 8);
        // The id is checked before it indexes mBindings. Size 0 is refused only for constant
        // buffers; ids from 30 up may have it.
        if (id >= kEffectShaderParameterCount || (id < kEffectShaderConstantBufferCount && words == 0) ||
            words > kEffectShaderMaxBindingWords) {
            return false;
        }
        // When two records name the same id the later one wins, while mBindingCount still counts
        // both.
        EffectShaderBinding& binding = out.mBindings[id];
        binding.mSizeWords = static_cast<uint16_t>(words);
        binding.mSlot = record[4];
        binding.mSamplerSlot = record[5];
        binding.mWritable = record[6];
    }
    out.mBindingCount = bindingCount;
    // The loop has moved position past the last record, so this is the first code byte; with a
    // code size of 0 it may point just past the blob's end.
    out.mpCode = data + position;
    out.mCodeSize = codeSize;
    // The size test keeps the magic's 4-byte read inside the code. Code without the magic still
    // returns true with mbOurCode false, so callers must test that flag before they use mpText.
    if (codeSize >= 4 && LoadLittleEndian32(out.mpCode) == kEffectShaderBlobMagic) {
        out.mbOurCode = true;
        // The text is not copied and no terminator is checked for; its length is mTextSize, which
        // is 0 when the code is the magic alone.
        out.mpText = reinterpret_cast<const char*>(out.mpCode + 4);
        out.mTextSize = codeSize - 4;
    }
    return true;
}
