// The arrays a compiled material keeps its tables in, and the array of compiled variants: the
// default element a null value gives, handle references through removal, and the compiled
// record's deep copy, shifting and destruction.
#include "RegisteredElementsTestSupport.h"

#include "Meta/Types/MaterialDescriptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace registered_elements_test {

// Array storage is aligned for the element: 8 for records holding a Symbol, a handle, a 64-bit
// value or arrays; 4 for the records of 32-bit words only.
static_assert(alignof(K4MaterialParameter) == 8 && alignof(K4MaterialTexture) == 8 &&
              alignof(K4MaterialTransform2D) == 8 && alignof(K4MaterialNestedMaterial) == 8 &&
              alignof(K4MaterialStaticParameter) == 8 && alignof(K4MaterialPassData) == 8 &&
              alignof(K4MaterialCompiledData) == 8);
static_assert(alignof(K4MaterialPreShader) == 4 && alignof(K4MaterialTextureParam) == 4 &&
              alignof(K4OcclusionMeshBatch) == 4);

TEST_F(RegisteredElementsTest, MaterialArraysNullValuesGiveDefaultElements) {
    DCArray<K4MaterialParameter> parameters;
    MetaClassDescription* parameterType = GetMetaClassDescription<K4MaterialParameter>();
    // No field here has its default value (the empty Symbol, 0 or -1), so an element added beside
    // it that took anything over from it would fail the checks below.
    K4MaterialParameter set{Symbol("Tint"), 1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(parameters.AddElement(0, nullptr, &set, parameterType));
    ASSERT_TRUE(parameters.AddElement(1, nullptr, nullptr, parameterType));
    ASSERT_EQ(parameters.GetSize(), 2);
    const K4MaterialParameter& added = parameters[1];
    EXPECT_EQ(added.mName, Symbol());
    EXPECT_EQ(added.mFlags, 0u);
    for (int32_t field : {added.mPropertyType, added.mValueType, added.mScalarOffset,
                          added.mPreShaderScalarOffset, added.mNestedMaterialIndex}) {
        EXPECT_EQ(field, -1);
    }

    DCArray<K4MaterialTexture> textures;
    MetaClassDescription* textureType = GetMetaClassDescription<K4MaterialTexture>();
    K4MaterialTexture texture;
    // The layout, property type, texture index and type set get non-default values first. The null
    // SetElement below therefore has to overwrite a live element, not merely leave untouched
    // memory alone. The nested material index is not set here, so its check only shows that -1
    // stays.
    texture.mLayout = 7;
    texture.mPropertyType = 1;
    texture.mTextureIndex = 3;
    texture.mTextureTypes.Set(2);
    textures.Push(texture);
    ASSERT_TRUE(textures.SetElement(0, nullptr, nullptr, textureType));
    EXPECT_EQ(textures[0].mLayout, 0);
    EXPECT_EQ(textures[0].mPropertyType, -1);
    EXPECT_EQ(textures[0].mTextureIndex, -1);
    EXPECT_EQ(textures[0].mNestedMaterialIndex, -1);
    EXPECT_EQ(textures[0].mTextureTypes, BitSetBase<1>());

    DCArray<K4MaterialTransform2D> transforms;
    DCArray<K4MaterialPreShader> preShaders;
    DCArray<K4MaterialTextureParam> textureParams;
    DCArray<K4MaterialPassData> passes;
    DCArray<K4MaterialStaticParameter> statics;
    DCArray<K4OcclusionMeshBatch> batches;
    // From here on the description argument is null as well as the value. The calls must still
    // succeed, so an array has to build the default from its own element type and not from the
    // description it is handed.
    ASSERT_TRUE(transforms.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(transforms[0].mFlags, 0u);
    EXPECT_EQ(transforms[0].mScalarOffset1, -1);
    EXPECT_EQ(transforms[0].mPreShaderScalarOffset0, -1);
    ASSERT_TRUE(preShaders.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(preShaders[0].mFlags, 0u);
    EXPECT_EQ(preShaders[0].mPreShaderOffset, -1);
    ASSERT_TRUE(textureParams.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(textureParams[0].mParamType, -1);
    ASSERT_TRUE(passes.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(passes[0].mMaterialCrc, 0u);
    EXPECT_EQ(passes[0].mPassType, 0);
    ASSERT_TRUE(statics.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(statics[0].mNestedMaterialIndex, -1);
    ASSERT_TRUE(batches.AddElement(0, nullptr, nullptr, nullptr));
    // One sum covers three fields whose defaults are all 0.
    EXPECT_EQ(batches[0].mStartIndex + batches[0].mNumTriangles + batches[0].mFlags.mFlags, 0u);
}

TEST_F(RegisteredElementsTest, NestedMaterialRemovalReleasesTheHandle) {
    DCArray<K4MaterialNestedMaterial> nested;
    K4MaterialNestedMaterial first;
    first.mhMaterial = Handle<PropertySet>("first.prop");
    K4MaterialNestedMaterial second;
    second.mhMaterial = Handle<PropertySet>("second.prop");
    // The records are held as plain pointers, which take no reference, so the counts can be
    // watched after the array has dropped its elements.
    HandleObjectInfo* firstRecord = first.mhMaterial.GetHandleObjectInfo();
    HandleObjectInfo* secondRecord = second.mhMaterial.GetHandleObjectInfo();
    ASSERT_NE(firstRecord, nullptr);
    ASSERT_NE(secondRecord, nullptr);
    nested.Push(first);
    nested.Push(second);
    // The baselines are read after both pushes, so they include the reference of the local and
    // that of the array's copy. Any drop below them is the array's doing.
    const int32_t firstCount = firstRecord->GetRefCount();
    const int32_t secondCount = secondRecord->GetRefCount();
    ASSERT_TRUE(nested.RemoveElement(0));
    ASSERT_EQ(nested.GetSize(), 1);
    EXPECT_EQ(nested[0].mhMaterial.GetHandleObjectInfo(), secondRecord);
    // Only the array's reference is gone; the local still holds its own, so the count falls by
    // exactly one.
    EXPECT_EQ(firstRecord->GetRefCount(), firstCount - 1);
    // Moving the second element down must balance: whatever slot 0 takes, the vacated slot 1 gives
    // back. A shift of raw bytes followed by a destructor call would leave this count one short.
    EXPECT_EQ(secondRecord->GetRefCount(), secondCount);
    nested.Release();
    EXPECT_EQ(secondRecord->GetRefCount(), secondCount - 1);
}

// The test is an account of one handle's count. With the source alone it is the baseline; the copy
// makes it +1, the second variant +2 and the array +3. Clearing the array returns it to +2, and
// leaving the block takes it to -1, because the source's own reference goes too.
TEST_F(RegisteredElementsTest, CompiledDataCopiesDeeply) {
    // The record and the baseline live outside the block so that the count can be read once all
    // the variants are destroyed.
    HandleObjectInfo* record = nullptr;
    int32_t references = 0;
    {
        K4MaterialCompiledData source;
        source.mParameters.AppendDefault()->mName = Symbol("Tint");
        K4MaterialNestedMaterial nested;
        nested.mhMaterial = Handle<PropertySet>("nested.prop");
        record = nested.mhMaterial.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        source.mNestedMaterials.Push(nested);
        // Emptying the local handle before the count is read leaves the source's nested entry as
        // the one reference this test contributes to the baseline. Without it the local would be
        // counted as well.
        nested.mhMaterial = Handle<PropertySet>();
        references = record->GetRefCount();
        source.mPasses.AppendDefault()->mMaterialCrc = 0xABCDEF;
        source.mMaterialQuality = 1;
        // Bit 70 lies beyond the first 64 bits, so a copy that carried over only the leading part
        // of the set would lose it.
        source.mShaderInputs.Set(70);
        const uint8_t program[] = {2, 0, 0, 0xC0, 0x3F, 1};
        ASSERT_TRUE(source.mPreShaderBuffer.SetData(sizeof(program), program, 16));
        source.mFlags.mFlags = 0x4;
        // The slots get distinct values, 100, 101 and so on, so the memcmp below notices a table
        // that was copied in part or shifted.
        for (int i = 0; i < K4MaterialCompiledData::kParameterPropertyTypes; ++i) {
            source.mParameterIndexByType[i] = 100 + i;
        }
        source.mTextureIndexByType[1] = 9;
        source.mParameterBufferScalarSize[1] = 24;
        source.mPreShaderParameterBufferScalarSize = 8;

        K4MaterialCompiledData copy(source);
        EXPECT_EQ(record->GetRefCount(), references + 1);
        EXPECT_EQ(copy.mParameters[0].mName, Symbol("Tint"));
        EXPECT_EQ(copy.mPasses[0].mMaterialCrc, 0xABCDEFu);
        EXPECT_EQ(copy.mMaterialQuality, 1);
        EXPECT_TRUE(copy.mShaderInputs.IsSet(70));
        EXPECT_EQ(copy.mFlags.mFlags, 0x4u);
        EXPECT_EQ(std::memcmp(copy.mParameterIndexByType, source.mParameterIndexByType,
                              sizeof(source.mParameterIndexByType)),
                  0);
        EXPECT_EQ(copy.mTextureIndexByType[1], 9);
        EXPECT_EQ(copy.mParameterBufferScalarSize[1], 24u);
        EXPECT_EQ(copy.mPreShaderParameterBufferScalarSize, 8u);
        // The preshader buffer is a block of its own, 16-byte aligned.
        ASSERT_EQ(copy.mPreShaderBuffer.GetDataSize(), 6);
        EXPECT_NE(copy.mPreShaderBuffer.GetData(), source.mPreShaderBuffer.GetData());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.mPreShaderBuffer.GetData()) % 16, 0u);
        // Writing 5 into the copy while the source still reads 2 proves the blocks are
        // independent. The 5 also marks the copy's bytes, so the later check on the assigned
        // variant can tell which of the two it was filled from.
        static_cast<uint8_t*>(copy.mPreShaderBuffer.GetData())[0] = 5;
        EXPECT_EQ(static_cast<const uint8_t*>(source.mPreShaderBuffer.GetData())[0], 2);

        // Assignment over a variant with data of its own replaces everything; self-assignment
        // changes nothing.
        K4MaterialCompiledData other;
        // A texture entry that the assigned value lacks shows whether assignment really clears old
        // contents: the texture count must fall from 1 to 0.
        other.mTextures.AppendDefault();
        other.mNestedMaterials.Push(source.mNestedMaterials[0]);
        EXPECT_EQ(record->GetRefCount(), references + 2);
        // The count stays at +2 because the target gives up the reference it held and takes one
        // for the entry it receives.
        other = copy;
        EXPECT_EQ(record->GetRefCount(), references + 2);
        EXPECT_EQ(other.mTextures.GetSize(), 0);
        EXPECT_EQ(static_cast<const uint8_t*>(other.mPreShaderBuffer.GetData())[0], 5);
        K4MaterialCompiledData& self = other;
        // Both operands are the same object here. An assignment that freed its buffer or its
        // handles before reading the source would lose the six bytes or the reference.
        other = self;
        EXPECT_EQ(other.mPreShaderBuffer.GetDataSize(), 6);
        EXPECT_EQ(record->GetRefCount(), references + 2);

        // An array of variants: removing the first shifts the second down and destroys the
        // vacated last element, releasing its nested handle once.
        DCArray<K4MaterialCompiledData> variants;
        // The first variant has no nested material, so neither adding nor removing it moves the
        // count; only the pushed copy does.
        variants.Push(K4MaterialCompiledData());
        variants.Push(copy);
        EXPECT_EQ(record->GetRefCount(), references + 3);
        ASSERT_TRUE(variants.RemoveElement(0));
        ASSERT_EQ(variants.GetSize(), 1);
        EXPECT_EQ(variants[0].mMaterialQuality, 1);
        EXPECT_EQ(record->GetRefCount(), references + 3);
        // The new element goes into the slot the removal vacated. Quality 3 and -1 at index 30
        // show a freshly built default, where leftovers of the old variant would read 1 and 130.
        ASSERT_TRUE(variants.AddElement(1, nullptr, nullptr, nullptr));
        EXPECT_EQ(variants[1].mMaterialQuality, 3);
        EXPECT_EQ(variants[1].mParameterIndexByType[30], -1);
        // The array object is still in scope, so this drop comes from destroying its elements, not
        // from the array's own destructor.
        variants.ClearElements();
        EXPECT_EQ(record->GetRefCount(), references + 2);
    }
    // Destroying the source, the copy and the assigned variant released every reference they took.
    EXPECT_EQ(record->GetRefCount(), references - 1);
}

} // namespace registered_elements_test
