// SampleSceneData: the sample game's scene and the resources it draws, written through the
// engine's own serializers: the "scene" with its scene agent ("After Effects Enabled" off), a
// camera agent, four mesh agents (the fourth a far agent of the opaque mesh, drawn with its
// coarser level) and two text agents; three "d3dmesh" files (an opaque mesh with two levels of
// detail, an alpha-blended mesh and a textured one); their material sets, each holding compiled
// material data for every material quality class (one "Main" pass drawn by the `Mesh` effect,
// unlit, with a colour parameter in the main material buffer); a 4 x 4 BC1 "d3dtx"; the
// renderable, camera and text module files the agents inherit; the default font, a second runtime
// font (the text agents') and a small bitmap font; an overlay with a backdrop, a sprite of a
// sprite sheet and a text, with the sheet and the two textures. Besides the sample's own scene it
// writes "sample_effects.scene", the same scene with an emissive decal over the opaque square, a
// post material tinting the final colour and a glowing square beside the others, their materials
// (compiled for the decal domain with one emissive pass, for the post domain with one post pass,
// and the glowing square's unlit one with a glow pass besides its own) and the decal and
// post-effect module files, for the tests that run the engine's post effects and decals, and
// "sample_lit.scene", a plane of a lit material (light model "Diffuse", drawn by the lit mesh
// programs) under the scene's ambient colour, with the environment-light module file its tests'
// scripts make lights from; and the preload tests' scenes and packages: two scenes of one mesh
// agent each, the second one's preload packages (the low-end one too), and a dialog with its
// package. The sample itself uses none of them.
//
// The values below are what the writer stores; the read-back tests compare against them, so the
// written data and its checks cannot drift apart.
//
// Threads: WriteSampleSceneData runs on one thread and uses process-wide engine state (the
// handle cache, the type registry, a null graphics device); nothing else may use them meanwhile.
#pragma once

#include <cstdint>
#include <string>

namespace SampleSceneData {

// --- Names of the written resources ---
inline constexpr const char* kSceneName = "sample.scene";
inline constexpr const char* kCameraAgent = "SampleCamera";
inline constexpr const char* kOpaqueAgent = "SampleOpaque";
inline constexpr const char* kAlphaAgent = "SampleAlpha";
inline constexpr const char* kTexturedAgent = "SampleTextured";
// A second agent of the opaque mesh, far enough away to be drawn with its coarser level.
inline constexpr const char* kFarAgent = "SampleOpaqueFar";
inline constexpr const char* kOpaqueMesh = "sample_opaque.d3dmesh";
inline constexpr const char* kAlphaMesh = "sample_alpha.d3dmesh";
inline constexpr const char* kTexturedMesh = "sample_textured.d3dmesh";
inline constexpr const char* kOpaqueMaterial = "sample_opaque.prop";
inline constexpr const char* kOpaqueCoarseMaterial = "sample_opaque_coarse.prop";
inline constexpr const char* kAlphaMaterial = "sample_alpha.prop";
inline constexpr const char* kTexturedMaterial = "sample_textured.prop";
inline constexpr const char* kTexture = "sample_checker.d3dtx";
// The effects variant of the scene, its decal agent and the decal's material.
inline constexpr const char* kEffectsSceneName = "sample_effects.scene";
inline constexpr const char* kDecalAgent = "SampleDecal";
inline constexpr const char* kDecalMaterial = "sample_decal_emissive.prop";
// The effects scene's post-material agent and its material: a flat tint of the final colour.
inline constexpr const char* kPostAgent = "SamplePost";
inline constexpr const char* kPostMaterial = "sample_post_tint.prop";
// The effects scene's glowing square: an agent of its own mesh, whose unlit material also draws
// the glow pass with its glow intensity.
inline constexpr const char* kGlowAgent = "SampleGlow";
inline constexpr const char* kGlowMesh = "sample_glow.d3dmesh";
inline constexpr const char* kGlowMaterial = "sample_glow.prop";
// The default font of the render utility's text: a runtime font over DejaVu Sans, read from the
// machine's fonts when the data is written (the font file is never part of the repository).
inline constexpr const char* kDefaultFont = "default.font";
inline constexpr const char* kDefaultFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDefaultFontName = "DejaVu Sans";
inline constexpr float kDefaultFontBaseSize = 16.0f;
inline constexpr uint32_t kDefaultFontSizes[] = {16, 24, 32};
// A second runtime font over the same file, with one size of its own, for tests that need a font
// the engine does not keep loaded.
inline constexpr const char* kTestFont = "sample_test.font";
inline constexpr const char* kTestFontName = "DejaVu Sans Test";
inline constexpr float kTestFontBaseSize = 20.0f;
// A bitmap font of two glyphs ('A' and 'B') on one 4 x 4 page of 8-bit coverage: 'A' is the
// page's left half, 'B' its right half; line height 4, baseline 3, each glyph advancing 3.
inline constexpr const char* kBitmapFont = "sample_bitmap.font";
inline constexpr const char* kBitmapFontName = "Sample Bitmap";
inline constexpr uint32_t kBitmapPageSide = 4;
inline constexpr float kBitmapFontHeight = 4.0f;
inline constexpr float kBitmapFontBase = 3.0f;
inline constexpr float kBitmapGlyphAdvance = 3.0f;

// The overlay: a backdrop texture filling the screen, one sprite and one text in the default
// font. The backdrop is 4 x 4 RGBA texels of one colour. The sprite sheet's texture is 4 x 4
// RGBA texels in 2 x 2 cells of 2 x 2 texels, each cell of one colour (kSheetCellColors, row by
// row) at half alpha; the sheet draws alpha-blended, cells of kSheetSpriteSize times the screen,
// and its one animation, kSheetAnimation, shows cell 1 (top right) alone.
inline constexpr const char* kOverlay = "sample.overlay";
inline constexpr const char* kBackdropTexture = "sample_backdrop.d3dtx";
inline constexpr uint8_t kBackdropColor[4] = {64, 64, 64, 255};
inline constexpr const char* kSheetTexture = "sample_sheet.d3dtx";
inline constexpr const char* kSpriteSheet = "sample_sheet.sprite";
inline constexpr uint32_t kSheetTextureSide = 4;
inline constexpr int32_t kSheetColumns = 2;
inline constexpr int32_t kSheetRows = 2;
inline constexpr uint8_t kSheetCellColors[4][4] = {
    {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 255, 0, 128}};
inline constexpr float kSheetSpriteSize[2] = {0.25f, 0.4f};
inline constexpr int32_t kSheetBlendMode = 1;
inline constexpr const char* kSheetAnimation = "glow";
inline constexpr int32_t kSheetAnimationCell = 1;
// The overlay's objects: the sprite's top-left corner and the text's start, in fractions of
// the screen; the overlay's fade time in seconds.
inline constexpr const char* kOverlaySpriteName = "badge";
inline constexpr float kOverlaySpritePosition[2] = {0.25f, 0.2f};
inline constexpr const char* kOverlayTextName = "caption";
inline constexpr const char* kOverlayText = "Hg";
inline constexpr float kOverlayTextPosition[2] = {0.625f, 0.75f};
inline constexpr float kOverlayFadeTime = 0.1f;

// The lit scene: the camera and one lit plane facing it, filling the view, with the scene's
// "Ambient Color"; the tests add their lights through scripts (module_env_light.prop).
inline constexpr const char* kLitSceneName = "sample_lit.scene";
inline constexpr const char* kLitPlaneAgent = "SampleLitPlane";
inline constexpr const char* kLitPlaneMesh = "sample_lit_plane.d3dmesh";
// The lit material casts shadows (its shadow-map pass and the key enabling it).
inline constexpr const char* kLitMaterial = "sample_lit.prop";
// A cube of the lit material (kLitBoxHalfSize around its origin, a normal per face) that the
// tests place through scripts.
inline constexpr const char* kLitBoxMesh = "sample_lit_box.d3dmesh";
inline constexpr float kLitBoxHalfSize = 0.5f;
inline constexpr const char* kEnvLightModule = "module_env_light.prop";
inline constexpr const char* kEnvironmentModule = "module_environment.prop";
// The older light model's module file (lights of named light groups).
inline constexpr const char* kLightModule = "module_light.prop";
// The module files of light-group settings, environment tiles and probe volumes, and the probe
// data a tile of the lit scene's tests carries.
inline constexpr const char* kEnvLightGroupModule = "module_env_lightgroup.prop";
inline constexpr const char* kEnvTileModule = "module_env_tile.prop";
inline constexpr const char* kLightProbeModule = "module_lightprobe.prop";
inline constexpr const char* kLitProbeData = "sample_lit.probe";
// The property file of a lit plane that takes probe lighting: it inherits the renderable
// module file and names the lit plane mesh, with the light-probes key on.
inline constexpr const char* kLitProbePlaneProps = "sample_lit_probe_plane.prop";
// The scene module file the lit scene's agent inherits (empty: its keys are the scene's own).
inline constexpr const char* kSceneModule = "module_scene.prop";

// The preload tests' files. Scene A shows the textured mesh (its material draws kTexture); scene
// B shows the opaque mesh, and its package names kTexture and the opaque mesh, both visible; its
// low-end package names kTexture alone. The dialog is a Start node followed by an Exit node; its
// package gives the Start node kBackdropTexture, first used at once, and kSheetTexture, first used
// kPreloadLateSeconds in, and a start-node offset that preloads kPreloadWindowSeconds from it.
inline constexpr const char* kPreloadSceneA = "preload_a.scene";
inline constexpr const char* kPreloadSceneB = "preload_b.scene";
inline constexpr const char* kPreloadPackageB = "preload_b.scene.preloadpackagerts";
inline constexpr const char* kPreloadLowEndPackageB = "preload_b.scene_lowend.preloadpackagerts";
inline constexpr const char* kPreloadAgentA = "PreloadMeshA";
inline constexpr const char* kPreloadAgentB = "PreloadMeshB";
inline constexpr const char* kPreloadDialog = "preload_talk.dlog";
inline constexpr const char* kPreloadDialogPackage = "preload_talk.dlog.preloadpackagertd";
inline constexpr uint64_t kPreloadStartNode = 0x10;
inline constexpr uint64_t kPreloadExitNode = 0x11;
inline constexpr float kPreloadLateSeconds = 30.0f;
inline constexpr float kPreloadWindowSeconds = 10.0f;

// --- Keys ---
// The scene agent's switch for the deferred path with post effects.
inline constexpr const char* kAfterEffectsKey = "After Effects Enabled";
// The material key of the colour parameter and of the texture (a Handle<K4Texture>).
inline constexpr const char* kBaseColorKey = "Material - Base Color";
inline constexpr const char* kTextureKey = "Material - Base Texture";
// The decal material's emissive colour parameter.
inline constexpr const char* kEmissiveColorKey = "Material - Emissive Color";
// The post material's tint parameter.
inline constexpr const char* kPostTintKey = "Material - Post Tint";
// The glow intensity of a material (a float).
inline constexpr const char* kGlowIntensityKey = "Material - Glow Intensity";

// --- Values ---
struct Rgba {
    float r, g, b, a;
};
inline constexpr Rgba kOpaqueColor{0.75f, 0.25f, 0.125f, 1.0f};
inline constexpr Rgba kOpaqueCoarseColor{0.25f, 0.75f, 0.125f, 1.0f};
inline constexpr Rgba kAlphaColor{0.125f, 0.25f, 1.0f, 0.5f};
inline constexpr Rgba kTexturedColor{1.0f, 1.0f, 1.0f, 1.0f};
// Object colours (the object-colour key of each mesh agent) and the constant alpha every mesh
// agent is given: negative, which turns constant alpha off. A constant alpha of 0 or more, even
// 1, sends every batch of the mesh to the alpha passes; the opaque meshes stay opaque.
inline constexpr Rgba kOpaqueObjectColor{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Rgba kAlphaObjectColor{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Rgba kTexturedObjectColor{1.0f, 0.5f, 1.0f, 1.0f};
inline constexpr float kConstantAlpha = -1.0f;
// Blend modes: opaque (0) and alpha (1).
inline constexpr int32_t kOpaqueBlendMode = 0;
inline constexpr int32_t kAlphaBlendMode = 1;
// The opaque mesh's coarser level takes over below this screen size (pixels).
inline constexpr float kCoarseLODPixelSize = 64.0f;
// Agent positions (x, y, z) and the camera's. The camera looks along +z: the alpha square lies
// half a unit nearer than the opaque one and covers part of it, so that it is blended over it.
inline constexpr float kOpaquePosition[3] = {-1.5f, 0.0f, 0.0f};
inline constexpr float kAlphaPosition[3] = {-1.0f, 0.0f, -0.5f};
inline constexpr float kTexturedPosition[3] = {1.5f, 0.0f, 0.0f};
inline constexpr float kCameraPosition[3] = {0.0f, 0.0f, -6.0f};
// 30 units ahead of the camera and above the others on screen. Its level-of-detail scale brings
// its measure (the view's height in pixels while no culling reports a projected size, 450 in
// a headless run) under kCoarseLODPixelSize, so that it draws with the coarser level; at its
// distance a projected size would give a measure well under it too.
inline constexpr float kFarPosition[3] = {0.0f, 8.0f, 24.0f};
inline constexpr float kFarLODScale = 0.125f;
// The scene's two text agents, in the test font on a reference screen of 800 x 450: a caption of
// the Text module (the paged text object) in the top left corner, and a line of the Text2
// module (the markup text object) whose colour tag turns its second word red, in the bottom
// right; both clear of the meshes and of the background corners the screenshot test reads. The
// camera's 45 degree view puts a point of the square's plane (6 units ahead) at the screen's
// left edge at x = 4.42 and its top at y = 2.49 (+x runs to the left on screen).
inline constexpr const char* kCaptionAgent = "SampleCaption";
inline constexpr const char* kCaptionText = "Sample scene";
inline constexpr float kCaptionPosition[3] = {3.3f, 2.05f, 0.0f};
inline constexpr const char* kMarkupAgent = "SampleMarkup";
inline constexpr const char* kMarkupText = "Markup ^color:red^text";
inline constexpr float kMarkupPosition[3] = {-1.0f, -2.1f, 0.0f};
inline constexpr float kTextReferenceScreenSize[2] = {800.0f, 450.0f};
// The decal: centred on the part of the opaque square the alpha square does not cover, its box
// (size times the decal scale of 1, halved) reaching a quarter unit in front of and behind the
// square's plane; emissive colour (linear) with alpha 1.
inline constexpr float kDecalPosition[3] = {-2.35f, 0.0f, 0.0f};
inline constexpr float kDecalSize[3] = {0.2f, 1.0f, 0.5f};
inline constexpr Rgba kDecalEmissiveColor{0.0f, 0.25f, 0.5f, 1.0f};
// The post material: its tint, and the key of its post pass (the final colour effect's variant).
inline constexpr Rgba kPostTint{1.0f, 0.5f, 0.75f, 1.0f};
inline constexpr uint64_t kPostMaterialKey = 0x7E57;
// The glowing square: its colour and glow intensity, and its place: left of the textured square
// on screen, reaching past the screen's left edge, clear of the regions the screenshot tests
// read; the glow it spreads stays within 60 pixels of its edges, far from those regions.
inline constexpr Rgba kGlowColor{0.5f, 0.25f, 0.125f, 1.0f};
inline constexpr float kGlowIntensity = 0.5f;
inline constexpr float kGlowPosition[3] = {3.6f, 0.0f, 0.0f};
// The lit material: light model "Diffuse", the lit programs' material key, its base colour;
// the lit plane lies at kLitPlanePosition (normal towards the camera, -z) with this half-size.
inline constexpr int32_t kLitLightModel = 2;
inline constexpr uint64_t kLitMaterialKey = 0x4C17;
inline constexpr Rgba kLitColor{0.75f, 0.5f, 1.0f, 1.0f};
inline constexpr Rgba kLitAmbientColor{0.25f, 0.25f, 0.25f, 1.0f};
inline constexpr float kLitPlanePosition[3] = {0.0f, 0.0f, 0.0f};
inline constexpr float kLitPlaneHalfSize = 6.0f;
// The lit scene's probe data: one tetrahedron whose corner 3 lies at the origin and corner k
// one unit along axis k; probe k sits at corner k with these stored coefficients of its first
// SH set (R0 R1 R2 R3 G0 .. G3 B0 .. B3, each standing for sign(s) x 16 x (s / 32767)^2).
inline constexpr int16_t kLitProbeValues[4][12] = {
    {8191, 0, -8191, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 8191, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 8191, 0, 4096, 0},
    {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0},
};
// Every mesh is a square of this half-size in its x-y plane: 4 vertices, 2 triangles.
inline constexpr float kQuadHalfSize = 1.0f;
inline constexpr uint32_t kQuadVertexCount = 4;
inline constexpr uint32_t kQuadIndexCount = 6;
// The square's corners: (-h, -h), (h, -h), (h, h), (-h, h) in x and y, texture coordinates
// (0, 1), (1, 1), (1, 0), (0, 0). Its two triangles wind counter-clockwise as the camera sees
// them (the camera looks along +z, and +x is to the left on screen): the default render state
// culls clockwise faces.
inline constexpr uint16_t kQuadIndices[kQuadIndexCount] = {0, 2, 1, 0, 3, 2};
// Vertex layout: position (3 floats) then texture coordinate (2 floats); the lit plane has a
// normal (3 floats) between them.
inline constexpr uint32_t kVertexStride = 20;
inline constexpr uint32_t kLitVertexStride = 32;
// The texture: 4 x 4 BC1, one mip; one 8-byte block of two colours (565) and its indices.
inline constexpr uint32_t kTextureSide = 4;
inline constexpr uint8_t kTextureBlock[8] = {0xFF, 0xFF, 0x00, 0x00, 0x44, 0x11, 0x44, 0x11};
// The material quality classes written: every class, so the materials bind at every level.
inline constexpr int32_t kQualityClasses[3] = {0, 1, 2};

// Writes everything into folder (which must exist). False, with a message, when anything could
// not be made or written.
bool WriteSampleSceneData(const std::string& folder, std::string& error);

} // namespace SampleSceneData
