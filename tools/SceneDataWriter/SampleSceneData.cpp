/*
 * Builds a set of sample engine assets in memory and writes them into one folder, so that the
 * scenes, meshes, materials, fonts and dialog refer to each other by file name.
 * WriteSampleSceneData registers the types, creates the handle table and a null graphics device,
 * and then runs the steps of one Writer in a && chain. Most steps fill an engine object on the
 * stack and pass it to Save, which serializes it through its meta class description and writes the
 * bytes. The first step to fail ends the chain and leaves its message in the caller's error
 * string.
 */
#include "SampleSceneData.h"

#include "Common/HostFiles.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Render/Decals/DecalModule.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Render/PostEffects/PostEffectModule.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Render/Text/Text2Module.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "GameEngine/Render/Text/TextModule.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/VertexFormats.h"
#include "Render/Lighting/LightProbeData.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace SampleSceneData {

namespace {

// Index format of 16-bit indices; vertex formats of 3 and 2 floats.
constexpr int32_t kIndexFormat16 = 16;
constexpr int32_t kFormatFloat3 = 3;
constexpr int32_t kFormatFloat2 = 2;
// Compiled material flags: uses the main material buffer (bit 1), the variant bit (bit 2).
constexpr uint32_t kCompiledUsesMainBuffer = 0x2;
constexpr uint32_t kCompiledVariantBit = 0x4;
// Material pass 0 ("Main"), drawn by the Mesh effect.
constexpr int32_t kPassMain = 0;
// Material pass 2 ("GBuffer"), drawn by the SceneGBuffer effect.
constexpr int32_t kPassGBuffer = 2;
// Material pass 5 ("Glow"), drawn by the SceneGlow effect into the glow intensity.
constexpr int32_t kPassGlow = 5;
// Material pass 6 ("ShadowMap"), drawn by the SceneShadowMap effect into shadow maps.
constexpr int32_t kPassShadowMap = 6;
// Material pass 16 ("DecalEmissive"), drawn by the DeferredDecalEmissive effect.
constexpr int32_t kPassDecalEmissive = 16;
// Material pass 18 ("Post"), whose key selects the final colour effect's variant.
constexpr int32_t kPassPost = 18;
// A colour parameter: value kind 3 (four words) in the main buffer at scalar 0.
constexpr int32_t kValueKindFour = 3;
// A float parameter: value kind 0 (one word).
constexpr int32_t kValueKindOne = 0;
// The material property of the glow intensity (property 1, "GlowIntensity").
constexpr int32_t kPropertyGlowIntensity = 1;

Color ColorOf(const Rgba& c) {
    return Color(c.r, c.g, c.b, c.a);
}

// The bytes of object, written by its description's serialize operation into a fresh stream.
bool Serialize(void* object, MetaClassDescription* description, std::vector<uint8_t>& bytes) {
    // The object goes to a memory stream first, so a failed serialization never touches the file
    // on disk. HostFiles gets the bytes only once they are complete.
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("SampleSceneData"), nullptr);
    MetaStream meta;
    const bool compress = false;
    if (!memory || !meta.Attach(memory, MetaStream::eMetaStream_Write, &compress)) {
        return false;
    }
    const int32_t result =
        Meta::PerformOperation(object, description, nullptr, MetaOperation_Serialize, &meta);
    // The size is read only after Close, so whatever the meta stream writes while closing is
    // counted. Closing before the result is tested also means that the failure path leaves no
    // stream attached.
    meta.Close();
    const uint64_t size = memory->GetSize();
    // An empty stream counts as a failure even when the operation reports success. The upper limit
    // of 2^31 - 1 bytes keeps the cast of size to the 32-bit mLength below lossless.
    if (result != MetaOpResult_Succeed || size == 0 || size > 0x7FFFFFFF) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    // The read starts at the explicit offset 0, because the writing moved through the whole
    // stream. A short read is a failure too: mDoneCount has to equal size, or the tail of bytes
    // would stay zero from the resize.
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(size);
    op.mOffset = 0;
    return memory->Read(op) && op.mDoneCount == size;
}

// Makes the sample files, one group per public method. Each step returns true on success, or false
// after a message was put into mError, so callers can chain steps with && and need not add their
// own text. The methods share no state but the folder and the error string; what one file needs
// from another is expressed by the shared name constants, so a name has to be the same where it is
// saved and where it is referred to.
class Writer {
public:
    // The folder is copied, but error is kept by reference, so the caller's string has to outlive
    // the Writer.
    Writer(std::string folder, std::string& error) : mFolder(std::move(folder)), mError(error) {}

    template <typename T>
    bool Save(const char* name, T& object) {
        // The description comes from the static type T, so an object has to be passed as its own
        // concrete type; passed through a base class reference it would be written with the base's
        // description. The name serves as the file name under the folder and appears in both
        // messages.
        std::vector<uint8_t> bytes;
        if (!Serialize(&object, GetMetaClassDescription<T>(), bytes)) {
            mError = std::string("could not serialize ") + name;
            return false;
        }
        if (!HostFiles::WriteWhole(mFolder + "/" + name, bytes)) {
            mError = std::string("could not write ") + name;
            return false;
        }
        return true;
    }

    bool Modules() {
        // The modules write their default files through a resource location instead of through
        // Save, so a location is made over the same folder. The agents placed later name module
        // files as their parents.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<SampleSceneData>/"), String(mFolder.c_str()), false);
        if (!location) {
            mError = "no location over " + mFolder;
            return false;
        }
        // The calls are joined by ||, so the first one that returns false ends the sequence and
        // the ones after it do not run. The message is the same for all of them.
        if (!RenderableModule::WriteDefaults(location, 1) || !Camera::RegisterCameraModule(location) ||
            !DecalModule::WriteDefaults(location) || !PostEffectModule::WriteDefaults(location) ||
            !EnvironmentLight::BuildModuleDefaults(location) || !Environment::BuildModuleDefaults(location) ||
            !LightInstance::CreateLightModuleDefaults(location) ||
            !EnvironmentLightGroup::BuildModuleDefaults(location) ||
            !EnvironmentTile::BuildModuleDefaults(location) || !LightProbe::BuildModuleDefaults(location) ||
            !TextModule::CreateDefaults(location) || !Text2Module::CreateDefaults(location)) {
            mError = "could not write the module files";
            return false;
        }
        return true;
    }

    // The lit scene's probe data: one tetrahedron (corner 3 at the origin, corner k one unit
    // along axis k, so its matrix is the identity) with a probe at each corner, of the values of
    // kLitProbeValues in the first set.
    bool LitProbeData() {
        LightProbeData probe;
        probe.mName = kLitProbeData;
        probe.mVersion = LightProbeData::kCurrentVersion;
        TetrahedralMeshData& mesh = probe.mTetrahedralMeshData;
        // The counts are set before Allocate, which takes no arguments and can size its arrays
        // only from what the mesh already holds. The set of records is requested after that, and
        // only if the allocation succeeded.
        mesh.mTetrahedraCount = 1;
        mesh.mVertexCount = 4;
        mesh.mVersion = TetrahedralMeshData::kCurrentVersion;
        LightProbeData::SHRecord* records = nullptr;
        if (!mesh.Allocate() || (records = probe.EnsureSHSet(0)) == nullptr) {
            mError = "could not make the probe data";
            return false;
        }
        TetrahedralMeshData::Tetrahedron& t = mesh.mpTetrahedra[0];
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // With corner 3 at the origin and unit edges, the offset of a point from corner 3 already
        // is its weight for corners 0 to 2, and corner 3 gets the rest. The point (0.2, 0.3, 0.1)
        // has the weights 0.2, 0.3 and 0.1, which leaves 0.4 for corner 3.
        for (int k = 0; k < 9; ++k) {
            t.mMatrix[k] = identity[k];
        }
        for (int k = 0; k < 4; ++k) {
            // There is only one tetrahedron, so no face has a neighbour, and -1 marks that. Corner
            // k uses vertex k, and record k holds that vertex's probe, so the three arrays have to
            // keep the same order.
            t.mNeighbours[k] = -1;
            t.mCorners[k] = static_cast<uint16_t>(k);
            for (int v = 0; v < 12; ++v) {
                records[k].mValues[v] = kLitProbeValues[k][v];
            }
        }
        // The order of the vertices has to match the identity matrix above: vertex k lies on axis
        // k, and the origin comes last as corner 3. Swapping two of them would exchange the
        // weights of their probes.
        mesh.mpVertices[0] = Vector3(1.0f, 0.0f, 0.0f);
        mesh.mpVertices[1] = Vector3(0.0f, 1.0f, 0.0f);
        mesh.mpVertices[2] = Vector3(0.0f, 0.0f, 1.0f);
        mesh.mpVertices[3] = Vector3(0.0f, 0.0f, 0.0f);
        return Save(kLitProbeData, probe);
    }

    // A runtime font over the DejaVu Sans file of the machine, at base size with sizes.
    bool RuntimeFont(const char* file, const char* name, float baseSize, const uint32_t* sizes,
                     size_t sizeCount) {
        std::vector<uint8_t> ttf;
        // An empty font file is refused like an unreadable one. The size limit is there because
        // SetData takes a signed 32-bit length, to which the size is cast below.
        if (!HostFiles::ReadWhole(kDefaultFontSource, ttf) || ttf.empty() || ttf.size() > 0x7FFFFFFF) {
            mError = std::string("could not read ") + kDefaultFontSource;
            return false;
        }
        // A runtime font carries the bytes of the font file and the wanted sizes, but no glyphs or
        // pages are filled in here. BitmapFont does the opposite: it has pages and glyph
        // rectangles and no font file.
        Font font;
        font.mName = name;
        font.mbUnicode = true;
        font.mIsRuntime = true;
        font.mBasePointSize = baseSize;
        for (size_t i = 0; i < sizeCount; ++i) {
            font.mPreferredPointSizes.Push(sizes[i]);
        }
        if (!font.mTtfData.SetData(static_cast<int32_t>(ttf.size()), ttf.data(), 16)) {
            mError = std::string("no memory for ") + file;
            return false;
        }
        return Save(file, font);
    }

    bool Fonts() {
        // RuntimeFont takes a pointer and a count, so the single size of the test font needs a
        // variable whose address can be passed. It is the font's base size, which makes the base
        // size the only preferred one.
        const uint32_t testSize = static_cast<uint32_t>(kTestFontBaseSize);
        return RuntimeFont(kDefaultFont, kDefaultFontName, kDefaultFontBaseSize, kDefaultFontSizes,
                           std::size(kDefaultFontSizes)) &&
               RuntimeFont(kTestFont, kTestFontName, kTestFontBaseSize, &testSize, 1) && BitmapFont();
    }

    // An uncompressed RGBA texture of side x side texels (rows top to bottom, 4 bytes a texel).
    bool RgbaTexture(const char* name, uint32_t side, const std::vector<uint8_t>& texels,
                     K4Texture& texture) {
        // The caller has to supply side * side * 4 bytes, because the sizes given to WriteSurface
        // are computed from side and not from texels.size(). For a side of 8 a row has 32 bytes
        // and the surface 256. The side also has to fit in 16 bits, or the cast below would cut
        // it.
        K4TextureCreateParams params;
        params.mFormat = eSurface_RGBA8;
        params.mWidth = params.mHeight = static_cast<uint16_t>(side);
        params.mMipCount = 1;
        params.mName = Symbol(name);
        if (!texture.CreateFromParams(params) ||
            !texture.WriteSurface(0, 0, texels.data(), side * 4, side * side * 4, side * 4, side, 1)) {
            mError = std::string("could not make ") + name;
            return false;
        }
        texture.mName = name;
        return true;
    }

    bool BitmapFont() {
        // The page's coverage, in RGBA texels of white: the left half full, the right half half.
        std::vector<uint8_t> texels;
        // The colour is white throughout and only alpha changes, at the middle column. On a page 8
        // texels wide, columns 0 to 3 get 255 and columns 4 to 7 get 128, which is about half
        // coverage.
        for (uint32_t y = 0; y < kBitmapPageSide; ++y) {
            for (uint32_t x = 0; x < kBitmapPageSide; ++x) {
                const uint8_t coverage = x < kBitmapPageSide / 2 ? 255 : 128;
                texels.insert(texels.end(), {255, 255, 255, coverage});
            }
        }
        auto* page = new K4Texture();
        Font font;
        font.mTexturePages.Add(page);
        if (!RgbaTexture("sample_bitmap_page", kBitmapPageSide, texels, *page)) {
            return false;
        }
        font.mName = kBitmapFontName;
        font.mHeight = kBitmapFontHeight;
        font.mBase = kBitmapFontBase;
        const float half = static_cast<float>(kBitmapPageSide) / 2.0f;
        // The two glyphs divide the page: 'A' takes the columns from 0 to 0.5 and so full
        // coverage, 'B' takes 0.5 to 1 and so half coverage. The rectangle is in fractions of the
        // page, while mWidth and mHeight are in texels, so both have to change together if the
        // split moves. No other character gets a glyph.
        for (const uint32_t character : {uint32_t('A'), uint32_t('B')}) {
            Font::GlyphInfo& glyph = font.mGlyphInfo[character];
            glyph.mTexturePage = 0;
            glyph.mWidth = half;
            glyph.mHeight = static_cast<float>(kBitmapPageSide);
            glyph.mGlyph.left = character == 'A' ? 0.0f : 0.5f;
            glyph.mGlyph.right = glyph.mGlyph.left + 0.5f;
            glyph.mGlyph.top = 0.0f;
            glyph.mGlyph.bottom = 1.0f;
            glyph.mXAdvance = kBitmapGlyphAdvance;
        }
        return Save(kBitmapFont, font);
    }

    // The overlay, its backdrop, its sprite sheet and the sheet's texture.
    bool Overlay() {
        std::vector<uint8_t> texels;
        // Each turn appends one whole texel, so kBackdropColor has to hold exactly the four bytes
        // that RgbaTexture expects for a texel.
        for (uint32_t i = 0; i < kSheetTextureSide * kSheetTextureSide; ++i) {
            texels.insert(texels.end(), std::begin(kBackdropColor), std::end(kBackdropColor));
        }
        K4Texture backdrop;
        if (!RgbaTexture(kBackdropTexture, kSheetTextureSide, texels, backdrop) ||
            !Save(kBackdropTexture, backdrop)) {
            return false;
        }
        // The vector is reused and insert only appends, so it has to be emptied first. Otherwise
        // the sheet would start with the backdrop's texels, and WriteSurface would take just
        // those.
        texels.clear();
        // Cells are square and numbered row by row. With a side of 64 and 2 columns a cell is 32
        // texels wide: texel (40, 10) falls in cell 0 * 2 + 1 = 1, and texel (5, 33) in cell 1 * 2
        // + 0 = 2. The side has to be a multiple of the column count, because with a remainder x /
        // cellSide would reach kSheetColumns at the right edge and take a colour of the next row.
        const uint32_t cellSide = kSheetTextureSide / kSheetColumns;
        for (uint32_t y = 0; y < kSheetTextureSide; ++y) {
            for (uint32_t x = 0; x < kSheetTextureSide; ++x) {
                const uint8_t* color = kSheetCellColors[(y / cellSide) * kSheetColumns + x / cellSide];
                texels.insert(texels.end(), color, color + 4);
            }
        }
        K4Texture sheetTexture;
        if (!RgbaTexture(kSheetTexture, kSheetTextureSide, texels, sheetTexture) ||
            !Save(kSheetTexture, sheetTexture)) {
            return false;
        }

        // The sheet names its texture through a handle made from the file name, so the name here
        // has to be the one under which the texture was saved above. The overlay refers to the
        // sheet, the backdrop and the default font in the same way.
        ParticleSprite sheet;
        sheet.mName = kSpriteSheet;
        sheet.mhTexture[0] = Handle<K4Texture>(kSheetTexture);
        sheet.mTextureX = kSheetColumns;
        sheet.mTextureY = kSheetRows;
        sheet.mSpriteSize = Vector2(kSheetSpriteSize[0], kSheetSpriteSize[1]);
        sheet.mBlendMode.mVal = kSheetBlendMode;
        ParticleSprite::Animation animation;
        animation.mName = Symbol(kSheetAnimation);
        // The animation is a single frame long and starts at the chosen cell, so it shows that one
        // cell of the sheet. The overlay sprite selects it below by the same symbol.
        animation.mStartFrame = kSheetAnimationCell;
        animation.mFrameCount = 1;
        sheet.mAnimations.Push(animation);
        if (!Save(kSpriteSheet, sheet)) {
            return false;
        }

        K4OverlayData overlay;
        overlay.mName = kOverlay;
        overlay.mParams.mhBackgroundTexture = Handle<K4Texture>(kBackdropTexture);
        overlay.mParams.mFadeTime = kOverlayFadeTime;
        K4OverlayObjectData_Sprite sprite;
        sprite.mName = Symbol(kOverlaySpriteName);
        sprite.mParams.mhSprite = Handle<ParticleSprite>(kSpriteSheet);
        sprite.mParams.mInitialPosition = Vector2(kOverlaySpritePosition[0], kOverlaySpritePosition[1]);
        sprite.mParams.mAnimation = Symbol(kSheetAnimation);
        overlay.mSpriteObjects.Push(sprite);
        // The text is drawn with kDefaultFont, which Fonts saves, so the overlay needs that file
        // as well as the three written here.
        K4OverlayObjectData_Text text;
        text.mName = Symbol(kOverlayTextName);
        text.mParams.mhFont = Handle<Font>(kDefaultFont);
        text.mParams.mText = kOverlayText;
        text.mParams.mInitialPosition = Vector2(kOverlayTextPosition[0], kOverlayTextPosition[1]);
        overlay.mTextObjects.Push(text);
        return Save(kOverlay, overlay);
    }

    bool Texture() {
        // DXT1 packs 4 by 4 texels into one 8-byte block. The surface is written as one row of
        // blocks, with the block array's size as both the row size and the whole size, so
        // kTextureSide may not exceed 4 unless the block data and the row count grow with it.
        // RgbaTexture is of no use here, since it counts rows in texels.
        K4Texture texture;
        K4TextureCreateParams params;
        params.mFormat = eSurface_DXT1;
        params.mWidth = params.mHeight = static_cast<uint16_t>(kTextureSide);
        params.mMipCount = 1;
        params.mName = Symbol(kTexture);
        if (!texture.CreateFromParams(params) ||
            !texture.WriteSurface(0, 0, kTextureBlock, sizeof(kTextureBlock), sizeof(kTextureBlock),
                                  sizeof(kTextureBlock), 1, 1)) {
            mError = "could not make the texture";
            return false;
        }
        texture.mName = kTexture;
        texture.mImportName = "sample_checker.tga";
        return Save(kTexture, texture);
    }

    // A material set: the light model (unlit unless given), the blend mode, the colour,
    // optionally the texture, and compiled data for each written quality class, whose passes
    // carry materialKey. A glow intensity above 0 is kept in the set and, after the colour, in
    // the main buffer, and adds the glow pass. A shadow-casting material has its shadow-map
    // pass and the key that enables it.
    bool Material(const char* name, const Rgba& color, int32_t blendMode, bool textured,
                  int32_t model = EnumK4MaterialLightModelType::eMaterialLightModel_Unlit,
                  uint64_t materialKey = 0, float glowIntensity = 0.0f, bool castsShadows = false) {
        // The values are kept twice: as keys of the property set, and as a description in the
        // compiled data of where each value lies in the material buffer. The two are tied by the
        // key symbols, so a parameter's mName has to be the symbol under which the set holds the
        // value.
        PropertySet set;
        EnumK4MaterialLightModelType lightModel;
        lightModel.mVal = model;
        set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_LightModel), lightModel);
        BlendMode blend;
        blend.mVal = blendMode;
        set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_BlendMode), blend);
        // A material instance draws only while this key says so; the sets have no module parent
        // that would give it.
        set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_Visible), true);
        if (castsShadows) {
            set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_ShadowCastEnable), true);
        }
        set.SetKeyValue(Symbol(kBaseColorKey), ColorOf(color));
        if (textured) {
            set.SetKeyValue(Symbol(kTextureKey), Handle<K4Texture>(kTexture));
        }
        // One flag decides on the key, the parameter, the buffer size and the pass, so these
        // cannot get out of step. Zero and negative intensities count as no glow.
        const bool glows = glowIntensity > 0.0f;
        if (glows) {
            set.SetKeyValue(Symbol(kGlowIntensityKey), glowIntensity);
        }

        K4MaterialData data;
        data.mMaterialName = Symbol(name);
        data.mDomain = 0;
        // Each quality class gets its own full copy of the compiled data, and the copies differ
        // only in mMaterialQuality. A material therefore has the same passes and parameters in
        // each of the listed classes.
        for (int32_t quality : kQualityClasses) {
            K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
            compiled->mMaterialQuality = quality;
            compiled->mFlags.mFlags = kCompiledUsesMainBuffer | kCompiledVariantBit;
            K4MaterialParameter* parameter = compiled->mParameters.AppendDefault();
            parameter->mName = Symbol(kBaseColorKey);
            parameter->mValueType = kValueKindFour;
            // Offsets and sizes count floats, not bytes. The colour takes scalars 0 to 3, which
            // makes the size 4. The size is stored at index 1, the main buffer, the one that the
            // flag kCompiledUsesMainBuffer announces.
            parameter->mScalarOffset = 0;
            compiled->mParameterBufferScalarSize[1] = 4;
            if (glows) {
                K4MaterialParameter* glow = compiled->mParameters.AppendDefault();
                glow->mName = Symbol(kGlowIntensityKey);
                glow->mPropertyType = kPropertyGlowIntensity;
                glow->mValueType = kValueKindOne;
                // The intensity follows the colour at scalar 4, so 5 scalars are in use. The size
                // below is 8, the next multiple of four, because shader constants are laid out in
                // groups of four floats.
                glow->mScalarOffset = 4;
                // The 1 is the position of the glow parameter in mParameters: the colour was
                // appended first and is entry 0. A parameter inserted before the glow would make
                // this index point at the wrong entry.
                compiled->mParameterIndexByType[kPropertyGlowIntensity] = 1;
                compiled->mParameterBufferScalarSize[1] = 8;
            }
            if (textured) {
                K4MaterialTexture* texture = compiled->mTextures.AppendDefault();
                // MeshOf adds the texture to the mesh under the same kTextureKey symbol and with
                // the same texture type 0. A mesh that uses a textured material should therefore
                // be made with textured set as well.
                texture->mName = Symbol(kTextureKey);
                texture->mTextureName = Symbol(kTexture);
                texture->mTextureNameWithoutExtension = Symbol("sample_checker");
                texture->mLayout = eTextureLayout_2D;
                texture->mTextureTypes.Set(0);
                texture->mTextureIndex = 0;
            }
            // Each entry is filled completely before the next one is appended, so no pointer into
            // mPasses is used after the list has grown and perhaps moved its entries. New passes
            // should keep to this order.
            K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
            pass->mPassType = kPassMain;
            pass->mMaterialCrc = materialKey;
            // A compiled pass entry and the variant's blend-class bits hold the class of the
            // mode, which the mesh compares with the class of the instance's effective blend
            // mode when it chooses the pass's effect.
            const int32_t blendClass = MaterialBlendClassFromBlendMode(blendMode);
            pass->mBlendMode = blendClass;
            // A pass is recorded twice, as an entry in mPasses and as a bit in mMaterialPasses.
            // Both have to be set for every pass, as the blocks below do.
            compiled->mMaterialPasses.Set(kPassMain);
            compiled->mMaterialBlendModes.Set(static_cast<uint32_t>(blendClass));
            // Opaque materials also lay down their depth in the deferred path's G-buffer pass,
            // which their main pass then tests for equality.
            if (blendMode == kOpaqueBlendMode) {
                // The passes add up from the arguments. An opaque material that casts shadows but
                // does not glow gets passes 0, 2 and 6, an opaque one that glows gets 0, 2 and 5,
                // and a blended one with neither gets pass 0 alone. They all carry the same blend
                // class and material key.
                K4MaterialPassData* gbuffer = compiled->mPasses.AppendDefault();
                gbuffer->mPassType = kPassGBuffer;
                gbuffer->mBlendMode = blendClass;
                gbuffer->mMaterialCrc = materialKey;
                compiled->mMaterialPasses.Set(kPassGBuffer);
            }
            if (castsShadows) {
                K4MaterialPassData* shadow = compiled->mPasses.AppendDefault();
                shadow->mPassType = kPassShadowMap;
                shadow->mBlendMode = blendClass;
                shadow->mMaterialCrc = materialKey;
                compiled->mMaterialPasses.Set(kPassShadowMap);
            }
            if (glows) {
                K4MaterialPassData* glow = compiled->mPasses.AppendDefault();
                glow->mPassType = kPassGlow;
                glow->mBlendMode = blendClass;
                glow->mMaterialCrc = materialKey;
                compiled->mMaterialPasses.Set(kPassGlow);
            }
        }
        // The data goes into the set last, after the loop has filled it for all quality classes,
        // so the set receives it complete.
        set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
        return Save(name, set);
    }

    // The decal's material: the decal domain, one emissive pass (material key 0) with the
    // emissive colour in the main material buffer, for each written quality class.
    bool DecalMaterial() {
        // This set is smaller than the one Material makes: it has no light model, blend mode or
        // visibility key, and its pass leaves the blend class and the material key at their
        // defaults.
        PropertySet set;
        set.SetKeyValue(Symbol(kEmissiveColorKey), ColorOf(kDecalEmissiveColor));
        K4MaterialData data;
        data.mMaterialName = Symbol(kDecalMaterial);
        // The domain and the pass belong together: the decal domain goes with kPassDecalEmissive
        // here, as the post domain goes with kPassPost in PostMaterial. Material uses domain 0 for
        // the surfaces of meshes.
        data.mDomain = eMaterialDomain_Decal;
        for (int32_t quality : kQualityClasses) {
            K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
            compiled->mMaterialQuality = quality;
            compiled->mFlags.mFlags = kCompiledUsesMainBuffer | kCompiledVariantBit;
            K4MaterialParameter* parameter = compiled->mParameters.AppendDefault();
            parameter->mName = Symbol(kEmissiveColorKey);
            parameter->mValueType = kValueKindFour;
            parameter->mScalarOffset = 0;
            compiled->mParameterBufferScalarSize[1] = 4;
            K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
            pass->mPassType = kPassDecalEmissive;
            compiled->mMaterialPasses.Set(kPassDecalEmissive);
        }
        set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
        return Save(kDecalMaterial, set);
    }

    // The post material: the post domain, one post pass of the material's key with the tint in
    // the main material buffer, for each written quality class.
    bool PostMaterial() {
        PropertySet set;
        // The instance is ready to draw only while this key says so.
        set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_Visible), true);
        set.SetKeyValue(Symbol(kPostTintKey), ColorOf(kPostTint));
        K4MaterialData data;
        data.mMaterialName = Symbol(kPostMaterial);
        data.mDomain = eMaterialDomain_Post;
        for (int32_t quality : kQualityClasses) {
            K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
            compiled->mMaterialQuality = quality;
            compiled->mFlags.mFlags = kCompiledUsesMainBuffer | kCompiledVariantBit;
            K4MaterialParameter* parameter = compiled->mParameters.AppendDefault();
            // The tint takes the same place as the base colour of a mesh material: four floats
            // from scalar 0, with a buffer size of 4. Its name has to stay the key that the set
            // was given above.
            parameter->mName = Symbol(kPostTintKey);
            parameter->mValueType = kValueKindFour;
            parameter->mScalarOffset = 0;
            compiled->mParameterBufferScalarSize[1] = 4;
            K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
            pass->mPassType = kPassPost;
            // Unlike the decal's pass, this one needs its key set, since the key is what selects
            // the variant of the final colour effect.
            pass->mMaterialCrc = kPostMaterialKey;
            compiled->mMaterialPasses.Set(kPassPost);
        }
        set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
        return Save(kPostMaterial, set);
    }

    // The geometry of a mesh: interleaved vertices (position, a normal when lit, texture
    // coordinate), 16-bit indices and the bounding box.
    struct Geometry {
        // The floats have no description of their own, so the layout has to match the lit flag
        // passed to MeshOf: 5 floats a vertex without a normal, 8 with one. A wrong flag would
        // give a wrong vertex count and shift the attributes.
        std::vector<float> mVertices;
        std::vector<uint16_t> mIndices;
        // The maker of the geometry sets the bounds by hand and nothing recomputes them from the
        // vertices. They have to enclose all vertices and be centred on the origin, because MeshOf
        // derives the sphere's radius from mMax alone.
        Vector3 mMin;
        Vector3 mMax;
    };

    // A mesh of one square per level; level i draws material i, the last level takes over below
    // kCoarseLODPixelSize. A lit square has the lit plane's size and a normal per vertex (-z,
    // towards the camera).
    bool Mesh(const char* name, const std::vector<const char*>& materials, bool textured, bool lit = false) {
        Geometry square;
        const float h = lit ? kLitPlaneHalfSize : kQuadHalfSize;
        // The corners run lower left, lower right, upper right, upper left. The texture coordinate
        // v is 1 at the bottom and 0 at the top, because texture rows are stored from top to
        // bottom. The lit list has 32 floats and the other 20, which both come out as four
        // vertices.
        if (lit) {
            square.mVertices = {-h, -h, 0, 0, 0, -1, 0, 1, h,  -h, 0, 0, 0, -1, 1, 1,
                                h,  h,  0, 0, 0, -1, 1, 0, -h, h,  0, 0, 0, -1, 0, 0};
        } else {
            square.mVertices = {-h, -h, 0, 0, 1, h, -h, 0, 1, 1, h, h, 0, 1, 0, -h, h, 0, 0, 0};
        }
        // Both layouts use the same index list, which works because the corners have the same
        // order in each.
        square.mIndices.assign(kQuadIndices, kQuadIndices + kQuadIndexCount);
        square.mMin = Vector3(-h, -h, 0);
        square.mMax = Vector3(h, h, 0);
        return MeshOf(name, materials, textured, lit, square);
    }

    // The lit box: a cube of half-size kLitBoxHalfSize around its origin, four vertices a face
    // with the face's outward normal; each face's triangles wind as the lit square's do seen
    // from outside (the cross product of their edges points out of the box).
    bool LitBox() {
        Geometry box;
        const float h = kLitBoxHalfSize;
        // Per face: its normal n and two edges u, v with u x v = n.
        const float faces[6][3][3] = {
            {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
            {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
            {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        };
        // The corners go round the face in the same order as those of the square, as factors of u
        // and v. The first triangle has the edges 2u and 2u + 2v, whose cross product is 4 (u x v)
        // = 4n, so it faces outwards. Changing this order, or swapping u and v in a row of faces,
        // would turn triangles inside out.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        // Faces do not share vertices, since a cube corner needs a different normal for each of
        // its three faces. That makes 6 * 4 = 24 vertices and 6 * 6 = 36 indices.
        for (uint16_t f = 0; f < 6; ++f) {
            const auto& [n, u, v] = faces[f];
            for (const auto& c : corners) {
                for (int axis = 0; axis < 3; ++axis) {
                    // The centre of the face is h * n, and the corner lies one half-size along
                    // each edge from there. For face 0 and corner (1, -1) this is h * (n + u - v)
                    // = (-h, h, -h).
                    box.mVertices.push_back(h * (n[axis] + c[0] * u[axis] + c[1] * v[axis]));
                }
                // The corner factors -1 and 1 become texture coordinates 0 and 1, with v turned
                // over as in Mesh: a factor of -1 gives v = 1. The box has no texture, but the
                // coordinates must be there, because the lit layout is always 8 floats a vertex.
                box.mVertices.insert(box.mVertices.end(), {n[0], n[1], n[2], (c[0] + 1) / 2, (1 - c[1]) / 2});
            }
            // Each face's indices start at its own first vertex. Face 2 starts at 8 and gets 8, 9,
            // 10 and 8, 10, 11.
            const uint16_t first = static_cast<uint16_t>(f * 4);
            box.mIndices.insert(box.mIndices.end(),
                                {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2),
                                 first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)});
        }
        box.mMin = Vector3(-h, -h, -h);
        box.mMax = Vector3(h, h, h);
        return MeshOf(kLitBoxMesh, {kLitMaterial}, false, true, box);
    }

    bool MeshOf(const char* name, const std::vector<const char*>& materials, bool textured, bool lit,
                const Geometry& geometry) {
        const uint32_t vertexCount =
            static_cast<uint32_t>(geometry.mVertices.size() / ((lit ? kLitVertexStride : kVertexStride) / 4));
        // The list is taken as plain triangles, so its length should be a multiple of 3; the
        // primitive counts further down divide by 3 and would drop a remainder without notice.
        const uint32_t indexCount = static_cast<uint32_t>(geometry.mIndices.size());
        D3DMesh mesh;
        mesh.mName = name;
        K4MeshData& data = mesh.mMeshData;
        auto* state = new K4GFXVertexState;
        // The order of the attributes is the order of the floats in Geometry::mVertices. The
        // shorter list leaves out the normal, entry 1, and keeps position and texture coordinate
        // next to each other.
        const K4GFXVertexState::AttributeDesc attributes[3] = {
            {kFormatFloat3, eGFXPlatformAttribute_Position, 0},
            {kFormatFloat3, eGFXPlatformAttribute_Normal, 0},
            {kFormatFloat2, eGFXPlatformAttribute_TexCoord, 0},
        };
        const K4GFXVertexState::AttributeDesc unlitAttributes[2] = {attributes[0], attributes[2]};
        K4GFXBuffer* vertices = state->AddInterleavedBuffer(vertexCount, lit ? attributes : unlitAttributes,
                                                            lit ? 3 : 2, 0, 0, 0, nullptr);
        K4GFXBuffer* indices = K4GFXBuffer::CreateIndexBuffer(indexCount, kIndexFormat16, 0);
        state->SetIndexBuffer(0, indices);
        state->mVertexCountPerInstance = vertexCount;
        auto* vertexBytes =
            static_cast<float*>(vertices != nullptr ? vertices->EnsureCPUCopy(vertexCount) : nullptr);
        auto* indexBytes = static_cast<uint16_t*>(indices->EnsureCPUCopy(indexCount));
        // The stride check protects the copies below. The buffers are sized by a number of
        // elements, but the vertices are copied by the byte size of the geometry, so a stride
        // other than the expected one would overrun the buffer or misplace the attributes.
        if (vertexBytes == nullptr || indexBytes == nullptr ||
            vertices->mStride != (lit ? kLitVertexStride : kVertexStride) ||
            indices->mStride != sizeof(uint16_t)) {
            mError = std::string("could not make the vertex state of ") + name;
            // Nothing holds the new state at this point. The count is raised to one and lowered
            // again, so that the state is released by its own reference counting instead of by a
            // delete.
            state->AdjustRefCount(1);
            state->AdjustRefCount(-1);
            return false;
        }
        std::memcpy(vertexBytes, geometry.mVertices.data(), geometry.mVertices.size() * sizeof(float));
        std::memcpy(indexBytes, geometry.mIndices.data(), indexCount * sizeof(uint16_t));
        // The mesh takes the state only after the checks have passed. Added earlier, it would be
        // released on the error path while the mesh still held it.
        data.mVertexStates.emplace_back(state);
        data.mVertexCount = vertexCount;
        // This one box, and the sphere derived from it, are repeated in the materials, levels and
        // batches below, since each level draws the entire mesh. The radius takes the larger of
        // two measures: with a half-size of 1 a flat square gets 1.5, as its half-diagonal is only
        // about 1.41, and a cube gets its half-diagonal of about 1.73.
        data.mBoundingBox.mMin = geometry.mMin;
        data.mBoundingBox.mMax = geometry.mMax;
        // Half again the square's half-size, and at least the box's half-diagonal.
        data.mBoundingSphere.mRadius =
            std::max(std::max(geometry.mMax.x, geometry.mMax.y) * 1.5f, geometry.mMax.Length());
        if (textured) {
            K4MeshTexture* texture = data.mTextures.AppendDefault();
            texture->mTextureType = 0;
            texture->mhTexture = Handle<K4Texture>(kTexture);
            texture->mNameSymbol = Symbol(kTextureKey);
        }
        // One material entry and one level are made for each name, and every level draws the same
        // triangles, so levels differ by their material alone. Two names give level 0 with pixel
        // size 0 and material 0, and level 1 with kCoarseLODPixelSize and material 1. An empty
        // list would give a mesh without levels.
        for (size_t level = 0; level < materials.size(); ++level) {
            K4MeshMaterial* material = data.mMaterials.AppendDefault();
            material->mhMaterial = Handle<PropertySet>(materials[level]);
            material->mBaseMaterialName = Symbol(materials[level]);
            material->mBoundingBox = data.mBoundingBox;
            material->mBoundingSphere = data.mBoundingSphere;

            K4MeshLOD* lod = data.mLODs.AppendDefault();
            lod->mBoundingBox = data.mBoundingBox;
            lod->mBoundingSphere = data.mBoundingSphere;
            lod->mVertexCount = vertexCount;
            lod->mNumPrimitives = indexCount / 3;
            lod->mNumBatches = 1;
            lod->mPixelSize = level == 0 ? 0.0f : kCoarseLODPixelSize;
            K4MeshBatch* batch = lod->mBatches[0].AppendDefault();
            batch->mBoundingBox = data.mBoundingBox;
            batch->mBoundingSphere = data.mBoundingSphere;
            // This is the highest index, not a count: four vertices give 3. The geometry may not
            // be empty, because 0 - 1 would wrap round to the largest unsigned value.
            batch->mMaxVertIndex = vertexCount - 1;
            batch->mNumIndices = indexCount;
            batch->mNumPrimitives = indexCount / 3;
            batch->mMaterialIndex = static_cast<int32_t>(level);
            // The index refers to the single entry in mTextures, which exists only when textured
            // is set; -1 stands for no texture.
            batch->mTextureIndices.mIndex[0] = textured ? 0 : -1;
            // The lit meshes cast shadows: their shadow maps draw the level's second batch list,
            // the same triangles.
            if (lit) {
                *lod->mBatches[1].AppendDefault() = *batch;
            }
        }
        data.mMaterialRequirements.mPasses.Set(kPassMain);
        return Save(name, mesh);
    }

    // The sample's scene; with the decal (and the post material), its effects variant.
    bool SceneFile(const char* sceneName, bool withDecal) {
        Scene scene;
        scene.SetNameRaw(sceneName);
        // The scene gets an agent that bears its own name. The settings of the scene as a whole,
        // such as the after-effects key below, are stored in this agent's properties.
        Scene::AgentInfo* self = scene.CreateAgentInfoNamed(String(sceneName), Handle<PropertySet>());
        if (self == nullptr) {
            mError = "could not make the scene agent";
            return false;
        }
        self->mAgentSceneProps.SetKeyValue(Symbol(kAfterEffectsKey), false);
        // The effects variant's scene follows its agent's render keys (the post effects read
        // them from the scene) through the scene module.
        if (withDecal) {
            Inherit(self->mAgentSceneProps, kSceneModule);
        }

        Scene::AgentInfo* camera = Place(scene, kCameraAgent, kCameraPosition, "module_camera.prop");
        if (camera == nullptr) {
            return false;
        }
        camera->mAgentSceneProps.SetKeyValue(Camera::kKeyCameraPush, true);
        struct MeshAgent {
            const char* mpAgent;
            const float* mpPosition;
            const char* mpMesh;
            Rgba mObjectColor;
            // Written only when not 1 (the module's default).
            float mLODScale = 1.0f;
        };
        // The far agent draws the same mesh as the opaque one from another position. It is the
        // only entry with a fifth value; the others take the LOD scale of 1 from the member's
        // default.
        const MeshAgent meshes[] = {
            {kOpaqueAgent, kOpaquePosition, kOpaqueMesh, kOpaqueObjectColor},
            {kAlphaAgent, kAlphaPosition, kAlphaMesh, kAlphaObjectColor},
            {kTexturedAgent, kTexturedPosition, kTexturedMesh, kTexturedObjectColor},
            {kFarAgent, kFarPosition, kOpaqueMesh, kOpaqueObjectColor, kFarLODScale},
            {kGlowAgent, kGlowPosition, kGlowMesh, kOpaqueObjectColor},
        };
        for (const MeshAgent& entry : meshes) {
            // The glowing square belongs to the effects variant alone.
            if (!withDecal && entry.mpAgent == kGlowAgent) {
                // The test compares pointers, not text. That is enough because the table above was
                // filled from the same kGlowAgent constant; a table with its own copy of the name
                // would need a string comparison.
                continue;
            }
            Scene::AgentInfo* agent = Place(scene, entry.mpAgent, entry.mpPosition, "module_renderable.prop");
            if (agent == nullptr) {
                return false;
            }
            agent->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kMesh, Handle<D3DMesh>(entry.mpMesh));
            agent->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kObjectColor, ColorOf(entry.mObjectColor));
            agent->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kConstantAlpha, kConstantAlpha);
            // An exact comparison of floats is fine here, since an entry without its own scale
            // holds the literal 1.0f itself. When the key is left out, the agent keeps what it
            // inherits from the module file.
            if (entry.mLODScale != 1.0f) {
                agent->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kLODScale, entry.mLODScale);
            }
        }
        // The plain scene's caption and markup line, in the test font.
        if (!withDecal) {
            // Both lines use the same three text keys and the same reference size. What differs is
            // the module file they inherit from: TextModule for the caption and Text2Module for
            // the markup line.
            const Vector2 reference(kTextReferenceScreenSize[0], kTextReferenceScreenSize[1]);
            const struct {
                const char* mpAgent;
                const float* mpPosition;
                const char* mpModule;
                const char* mpText;
            } texts[] = {{kCaptionAgent, kCaptionPosition, TextModule::kFileName, kCaptionText},
                         {kMarkupAgent, kMarkupPosition, Text2Module::kFileName, kMarkupText}};
            for (const auto& entry : texts) {
                Scene::AgentInfo* agent = Place(scene, entry.mpAgent, entry.mpPosition, entry.mpModule);
                if (agent == nullptr) {
                    return false;
                }
                agent->mAgentSceneProps.SetKeyValue(TextKeys::kFont, Handle<Font>(kTestFont));
                agent->mAgentSceneProps.SetKeyValue(TextKeys::kString, String(entry.mpText));
                agent->mAgentSceneProps.SetKeyValue(TextKeys::kReferenceScreenSize, reference);
            }
        }
        if (withDecal) {
            Scene::AgentInfo* decal = Place(scene, kDecalAgent, kDecalPosition, "module_decal.prop");
            if (decal == nullptr) {
                return false;
            }
            decal->mAgentSceneProps.SetKeyValue(Symbol("Decal - Material"),
                                                Handle<PropertySet>(kDecalMaterial));
            // The post agent stands at the camera's position. It refers to the post material by
            // name, like the decal to its own, so DecalMaterial and PostMaterial have to write
            // their files before the scene can be used in full.
            Scene::AgentInfo* post = Place(scene, kPostAgent, kCameraPosition, "module_post_effect.prop");
            if (post == nullptr) {
                return false;
            }
            post->mAgentSceneProps.SetKeyValue(Symbol("Post - Material"), Handle<PropertySet>(kPostMaterial));
            // The decal's entry is used again after the post agent was added, so this relies on
            // the entries staying where they are while the scene grows. The other scene methods
            // rely on it too when they set the camera's keys after placing a mesh.
            decal->mAgentSceneProps.SetKeyValue(Symbol("Decal - Size"),
                                                Vector3(kDecalSize[0], kDecalSize[1], kDecalSize[2]));
        }
        return Save(sceneName, scene);
    }

    // The lit scene: the camera, the lit plane and the scene's ambient colour.
    bool LitSceneFile() {
        Scene scene;
        scene.SetNameRaw(kLitSceneName);
        Scene::AgentInfo* self = scene.CreateAgentInfoNamed(String(kLitSceneName), Handle<PropertySet>());
        if (self == nullptr) {
            mError = "could not make the lit scene's agent";
            return false;
        }
        self->mAgentSceneProps.SetKeyValue(Symbol(kAfterEffectsKey), false);
        // The scene module makes the scene follow its agent's keys, the ambient colour among them.
        Inherit(self->mAgentSceneProps, kSceneModule);
        self->mAgentSceneProps.SetKeyValue(Symbol("Ambient Color"), ColorOf(kLitAmbientColor));
        // The plane is placed only if the camera was, so plane is null when either of them failed,
        // and the one test below covers both. Place has already set the message by then.
        Scene::AgentInfo* camera = Place(scene, kCameraAgent, kCameraPosition, "module_camera.prop");
        Scene::AgentInfo* plane =
            camera != nullptr ? Place(scene, kLitPlaneAgent, kLitPlanePosition, "module_renderable.prop")
                              : nullptr;
        if (plane == nullptr) {
            return false;
        }
        camera->mAgentSceneProps.SetKeyValue(Camera::kKeyCameraPush, true);
        plane->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kMesh, Handle<D3DMesh>(kLitPlaneMesh));
        plane->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kObjectColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
        plane->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kConstantAlpha, kConstantAlpha);
        // The scene module is saved as an empty property set, so that the parent name given to
        // Inherit leads to a file. The effects variant from SceneFile inherits the same file, so
        // it depends on this method as well, although it is written earlier; parents are stored by
        // name, which makes the order harmless.
        PropertySet sceneModule;
        return Save(kSceneModule, sceneModule) && Save(kLitSceneName, scene);
    }

    // The property file of a probe-lit plane (kLitProbePlaneProps).
    bool LitProbePlaneProps() {
        // These are the keys of the lit scene's plane plus the one that turns light probes on.
        // They are saved as a property file of their own and not placed in a scene, so whoever
        // uses the file has to add the agent.
        PropertySet props;
        Inherit(props, "module_renderable.prop");
        props.SetKeyValue(MeshRenderKeys::kMesh, Handle<D3DMesh>(kLitPlaneMesh));
        props.SetKeyValue(MeshRenderKeys::kObjectColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
        props.SetKeyValue(MeshRenderKeys::kConstantAlpha, kConstantAlpha);
        props.SetKeyValue(MeshRenderKeys::kLightProbes, true);
        return Save(kLitProbePlaneProps, props);
    }

    // The preload tests' two scenes, the second one's packages, the dialog and its package.
    bool PreloadFiles() {
        const struct {
            const char* mpScene;
            const char* mpAgent;
            const char* mpMesh;
        } scenes[] = {{kPreloadSceneA, kPreloadAgentA, kTexturedMesh},
                      {kPreloadSceneB, kPreloadAgentB, kOpaqueMesh}};
        for (const auto& entry : scenes) {
            Scene scene;
            scene.SetNameRaw(entry.mpScene);
            // Each agent is made only if the one before it was, so a null mesh stands for a
            // failure of any of the three. The message set below then replaces the one from Place
            // and names the scene instead of the agent.
            Scene::AgentInfo* self = scene.CreateAgentInfoNamed(String(entry.mpScene), Handle<PropertySet>());
            Scene::AgentInfo* camera =
                self != nullptr ? Place(scene, kCameraAgent, kCameraPosition, "module_camera.prop") : nullptr;
            Scene::AgentInfo* mesh =
                camera != nullptr ? Place(scene, entry.mpAgent, kOpaquePosition, "module_renderable.prop")
                                  : nullptr;
            if (mesh == nullptr) {
                mError = std::string("could not make the agents of ") + entry.mpScene;
                return false;
            }
            self->mAgentSceneProps.SetKeyValue(Symbol(kAfterEffectsKey), false);
            camera->mAgentSceneProps.SetKeyValue(Camera::kKeyCameraPush, true);
            mesh->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kMesh, Handle<D3DMesh>(entry.mpMesh));
            mesh->mAgentSceneProps.SetKeyValue(MeshRenderKeys::kConstantAlpha, kConstantAlpha);
            if (!Save(entry.mpScene, scene)) {
                return false;
            }
        }
        // A key identifies a resource by its name and the hash of its type's description, so the
        // type given here has to be the one the file was saved as. The first word of the quality
        // mask is cleared and the entry is marked as visible.
        auto key = [](const char* name, MetaClassDescription* type) {
            PreloadPackage::ResourceKey made;
            made.mResourceName = Symbol(name);
            made.mMetaClassDescriptionCrc = type->mHash;
            made.mRenderQualities.mWords[0] = 0;
            made.mVisible = true;
            return made;
        };
        // Both packages belong to the second scene. The full one lists the texture and the mesh,
        // the low-end one just the texture, so the two can be told apart by whether the mesh is
        // listed.
        PreloadPackage::RuntimeDataScene package;
        package.mResources.Push(key(kTexture, GetMetaClassDescription<K4Texture>()));
        package.mResources.Push(key(kOpaqueMesh, GetMetaClassDescription<D3DMesh>()));
        PreloadPackage::RuntimeDataScene lowEnd;
        lowEnd.mResources.Push(key(kTexture, GetMetaClassDescription<K4Texture>()));
        if (!Save(kPreloadPackageB, package) || !Save(kPreloadLowEndPackageB, lowEnd)) {
            return false;
        }

        Dlg dialog;
        dialog.mName = kPreloadDialog;
        // The dialog is the shortest possible chain, start to exit. The link is stored in both
        // directions: the start node holds the exit's ID as its next node, and the exit node holds
        // the start's ID as its previous one. A node added between them has to update both.
        auto* start = new DlgNodeStart();
        start->mDlgObjID = DlgObjID(kPreloadStartNode);
        start->mName = Symbol("start");
        start->SetNextID(DlgObjID(kPreloadExitNode));
        // The flag is added with |=, so flags that the node's constructor set are kept.
        start->mFlags.mFlags |= DlgNode::kFlag_ChainFirst;
        dialog.AddNode(start);
        auto* exit = new DlgNodeExit();
        exit->mDlgObjID = DlgObjID(kPreloadExitNode);
        exit->mName = Symbol("exit");
        exit->mPrev.mDlgObjID = DlgObjID(kPreloadStartNode);
        dialog.AddNode(exit);
        if (!Save(kPreloadDialog, dialog)) {
            return false;
        }
        PreloadPackage::RuntimeDataDialog dialogPackage;
        PreloadDlgObjIdAndResourceVector* vector = dialogPackage.mDialogResourceVectors.AppendDefault();
        // The resources are grouped by the ID of the dialog node that uses them, so this has to be
        // the start node's ID from the dialog saved above. The start offset below repeats the same
        // ID for the node and for its chain.
        vector->mID = DlgObjID(kPreloadStartNode);
        const struct {
            const char* mpTexture;
            float mfFirst;
        } uses[] = {{kBackdropTexture, 0.0f}, {kSheetTexture, kPreloadLateSeconds}};
        // Each texture is given a span of one second, beginning at its first use. The backdrop's
        // runs from 0 to 1; if kPreloadLateSeconds were 30, the sheet's would run from 30 to 31.
        // The two starting times let a preload limited to a time window tell the textures apart.
        for (const auto& use : uses) {
            PreloadDialogResourceInfo* info = vector->mVector.AppendDefault();
            info->mResourceKey = key(use.mpTexture, GetMetaClassDescription<K4Texture>());
            info->mResourceSeenTimes.mfEarliest = use.mfFirst;
            info->mResourceSeenTimes.mfLatest = use.mfFirst + 1.0f;
        }
        PreloadDlgObjIdAndStartNodeOffset* offset = dialogPackage.mStartNodeOffsets.AppendDefault();
        offset->mID = DlgObjID(kPreloadStartNode);
        offset->mOffset.mStartNodeChain = DlgObjID(kPreloadStartNode);
        offset->mOffset.mfMinDurationToPreload = kPreloadWindowSeconds;
        return Save(kPreloadDialogPackage, dialogPackage);
    }

private:
    // An entry at position whose properties inherit the module file (named, not loaded here).
    Scene::AgentInfo* Place(Scene& scene, const char* name, const float position[3], const char* module) {
        // The agent is created with an empty property handle, so it has no property file of its
        // own. What sets it apart is stored in its scene properties, on top of the module file
        // they inherit. The position has to point to three floats, since the array parameter is
        // only a pointer. The returned entry belongs to the scene, so callers do not free it.
        Scene::AgentInfo* entry = scene.CreateAgentInfo(
            String(name), Handle<PropertySet>(), Vector3(position[0], position[1], position[2]),
            Quaternion::Identity, false, false, Map<String, String>());
        if (entry == nullptr) {
            mError = std::string("could not make the agent ") + name;
            return nullptr;
        }
        Inherit(entry->mAgentSceneProps, module);
        return entry;
    }

    // Makes props inherit the module file (named, not loaded here).
    static void Inherit(PropertySet& props, const char* module) {
        // The handle is made from the address of the name alone, so the module file need not exist
        // yet when a scene refers to it.
        ResourceAddress address;
        address.InitFromText(module);
        Handle<PropertySet> parent;
        parent.SetObjectFromAddress(address, GetMetaClassDescription<PropertySet>());
        props.AddParent(parent, false, true, false, false);
        // If AddParent did not enter the parent in the list, its entry is inserted directly, so
        // the name is still written with the set. The test with IsMyParent keeps a parent that was
        // accepted from being listed twice.
        if (!parent.IsEmpty() && !props.IsMyParent(parent, false)) {
            props.InsertParentInfo(parent, false, nullptr, false);
        }
    }

    // Names are joined to the folder with a "/", so it is given without one at the end.
    std::string mFolder;
    std::string& mError;
};

} // namespace

bool WriteSampleSceneData(const std::string& folder, std::string& error) {
    // The set-up and the clean-up mirror each other: the table is created before the cache that
    // uses it, and the graphics platform is started before anything is written. After CreateTable
    // has succeeded there is no early return, so a failed step still runs through the shutdown
    // calls. On success error is left as it was.
    PropertySetDescriptions::RegisterPropertySetTypes();
    if (!HandleObjectCache::CreateTable()) {
        error = "no handle table";
        return false;
    }
    bool ok = false;
    {
        // The cache lives in a block of its own, so that it is destroyed before DestroyTable takes
        // away the table beneath it.
        HandleObjectCache cache;
        RegisterRenderTypes();
        RegisterSceneTypes();
        RegisterOverlayTypes();
        RegisterDialogModelTypes();
        // Textures and vertex buffers are created through the graphics layer, so a device has to
        // be in place even though nothing is drawn. The device is a local of this block and
        // outlives GFXPlatformShutdown below.
        GFXDevice_Null device;
        GFXPlatformInitialize(&device);
        {
            // The inner block ends the Writer before the platform is shut down. The assets are
            // locals of its methods, so they are gone by then as well.
            Writer writer(folder, error);
            // Each step runs only if all those before it succeeded. Files already written stay in
            // the folder after a failure, so a false result can leave a partial set behind. The
            // order is mostly free, because files refer to each other by name and do not open one
            // another.
            ok =
                writer.Modules() && writer.Fonts() && writer.Overlay() && writer.Texture() &&
                writer.Material(kOpaqueMaterial, kOpaqueColor, kOpaqueBlendMode, false) &&
                writer.Material(kOpaqueCoarseMaterial, kOpaqueCoarseColor, kOpaqueBlendMode, false) &&
                writer.Material(kAlphaMaterial, kAlphaColor, kAlphaBlendMode, false) &&
                writer.Material(kTexturedMaterial, kTexturedColor, kOpaqueBlendMode, true) &&
                writer.Mesh(kOpaqueMesh, {kOpaqueMaterial, kOpaqueCoarseMaterial}, false) &&
                writer.Mesh(kAlphaMesh, {kAlphaMaterial}, false) &&
                writer.Mesh(kTexturedMesh, {kTexturedMaterial}, true) &&
                writer.Material(kGlowMaterial, kGlowColor, kOpaqueBlendMode, false,
                                EnumK4MaterialLightModelType::eMaterialLightModel_Unlit, 0, kGlowIntensity) &&
                writer.Mesh(kGlowMesh, {kGlowMaterial}, false) && writer.DecalMaterial() &&
                writer.PostMaterial() && writer.SceneFile(kSceneName, false) &&
                writer.SceneFile(kEffectsSceneName, true) &&
                writer.Material(kLitMaterial, kLitColor, kOpaqueBlendMode, false, kLitLightModel,
                                kLitMaterialKey, 0.0f, true) &&
                writer.Mesh(kLitPlaneMesh, {kLitMaterial}, false, true) && writer.LitBox() &&
                writer.LitSceneFile() && writer.LitProbeData() && writer.LitProbePlaneProps() &&
                writer.PreloadFiles();
        }
        GFXPlatformShutdown();
    }
    HandleObjectCache::DestroyTable();
    return ok;
}

} // namespace SampleSceneData
