// MeshRenderKeys: the agent property keys a mesh render object follows, and the few keys the
// renderable module's default file carries that no mesh follows. Keys are matched by their
// 64-bit Symbol value only; those that property files carry without a text of ours are named
// here by what they control (the names are this engine's, the values are fixed).
//
// Threads: constants, built at static initialisation.
#pragma once

#include "Core/Symbol.h"

namespace MeshRenderKeys {

// --- Common keys ---
inline const Symbol kVisible("Runtime: Visible");
// A key built from text gets its 64-bit value from that text, so the words in quotes must stay
// exactly those the property files were made with. The constant's own name plays no part in
// matching and can differ freely from the text, as kMesh does here.
inline const Symbol kMesh("D3D Mesh");
// A key given by its value is constexpr and therefore ready before any dynamic initialisation
// runs. The keys built from text are not declared that way, so a static object in another source
// file should not count on them while it is itself being constructed.
inline constexpr Symbol kMeshList{0x35295C4882D6F1DAull};
inline const Symbol kCameraFacing("Camera Facing");
inline const Symbol kCameraFacingType("Camera Facing Type");
inline const Symbol kGlobalScale("Render Global Scale");
inline const Symbol kAxisScale("Render Axis Scale");
inline const Symbol kRenderLayer("Render Layer");
inline const Symbol kDepthTest("Render Depth Test");
inline const Symbol kDepthWrite("Render Depth Write");
inline const Symbol kDepthWriteAlpha("Render Depth Write Alpha");
inline const Symbol k3DAlpha("Render 3D Alpha");
inline const Symbol kTextureOverrides("Render Texture Overrides");
inline const Symbol kConstantAlpha("Render Constant Alpha");
// Nothing checks such a value against a text. One mistyped digit still compiles and simply gives a
// key that no property file carries, so the property would seem never to be set.
inline constexpr Symbol kAlphaFactor{0xAEF3248F77DD875Eull};
inline const Symbol kColorWrite("Render Color Write");
inline const Symbol kForceAsAlpha("Render Force As Alpha");
inline const Symbol kDepthTestFunction("Render Depth Test Function");
inline const Symbol kCull("Render Cull");
inline const Symbol kMotionBlur("Motion Blur Enabled");
inline constexpr Symbol kToonOutline{0xBD7A6684923C1BB5ull};
inline constexpr Symbol kToonOutlineColor{0xE19CAF7906D51210ull};
inline constexpr Symbol kToonOutlineColorOn{0xC93DC4F1D9C332D0ull};
inline constexpr Symbol kLineFalloff{0x45089F9DD9D1918Bull};
inline constexpr Symbol kLineBias{0x1D5330902F0513FBull};
inline constexpr Symbol kLineFalloffOverride{0x346B1046A1B29CFEull};
inline constexpr Symbol kScreenSpaceLines{0x81A74BC48A5B3411ull};
// The text ends in "Enabled" although the constant does not: this key is the on/off switch for the
// FX colour, not a colour value like the one kFogColor's text describes.
inline const Symbol kFXColor("Render FX Color Enabled");
inline constexpr Symbol kEmissionColor{0x3FA7CB85A838EDF7ull};
inline constexpr Symbol kEmissionIntensity{0x23CE88E89B8A7C03ull};
// The order of declaration carries no meaning: C stands before A and B here, and kShaderSwitch1
// before kShaderSwitch0 below. Each key has its own unrelated value, so none can be reached by
// counting on from a neighbour.
inline constexpr Symbol kLineOptionC{0x9A5E5392E33618B0ull};
inline constexpr Symbol kLineOptionA{0xA8917024B578A407ull};
inline constexpr Symbol kLineOptionB{0x8938AC8EF4CE0384ull};
inline constexpr Symbol kStaticMesh{0x17FA81336941D61Eull};
inline constexpr Symbol kCategoryFlag400000{0x569FCDF2A0C1909Cull};
inline constexpr Symbol kCategoryFlag800000{0x17D5FAC2ECB0C177ull};
inline constexpr Symbol kStencilWrite{0x1046C0EA2B07292Cull};
inline constexpr Symbol kStencilTest{0xFC52194295602381ull};
inline constexpr Symbol kLightGroupReset{0x0614170E707FC700ull};
inline constexpr Symbol kShaderParam0{0xD8781A89EC61A52Bull};
inline constexpr Symbol kShaderParam1{0x6E7DF02AC553D593ull};
inline constexpr Symbol kShaderParam2{0xD3435E6AE44DAA32ull};
inline constexpr Symbol kShaderSwitch1{0xA8161638015F1287ull};
inline constexpr Symbol kShaderSwitch0{0xD7959CABAE0CE1AAull};
inline constexpr Symbol kLightProbes{0xEAF8071864C15DD5ull};
// The leading zeros only pad the value to sixteen hex digits, and the number would be the same
// without them. Dropping or moving any other digit makes a different key.
inline constexpr Symbol kEnvironmentReflections{0x006A498666CA1C03ull};
inline constexpr Symbol kLightProbeNode{0x96FAD3DB44E7B86Dull};
inline constexpr Symbol kSceneLightScale{0x8399916DBA021EA1ull};
inline constexpr Symbol kReflectionScale{0x4650BC8D523131F2ull};
inline constexpr Symbol kDepthRange{0x35B3E314DBC20D7Dull};
inline constexpr Symbol kLODScale{0x8A7FA0E73B719005ull};
inline constexpr Symbol kLODBias{0x51D5B83844E16469ull};
inline constexpr Symbol kMaterialValue{0x5D1169157DA037DAull};
inline constexpr Symbol kObjectColor{0x209E9D1E85AAB89Bull};
inline constexpr Symbol kDrawLines{0xBE3F397946425C71ull};
inline constexpr Symbol kOcclusion{0x1172032423245828ull};
inline constexpr Symbol kUnusedScale{0xE4DB9FFA7620210Bull};
inline constexpr Symbol kShadowLowestLOD{0x3B0E78BBE6416F32ull};
inline constexpr Symbol kAlphaList{0xBC10559C3FEA4037ull};
inline constexpr Symbol kViewCameraAgent{0xD0A3C9EE7DA28F60ull};
// The five fog keys are separate properties, each matched by itself, so a property set may carry
// some of them and lack others.
inline const Symbol kFogOverride("Fog Override settings");
inline const Symbol kFogEnabled("Fog Mesh Enabled");
inline const Symbol kFogColor("Fog Mesh Color");
inline const Symbol kFogNear("Fog Mesh Near Plane");
inline const Symbol kFogFar("Fog Mesh Far Plane");

// --- Legacy lighting (lighting version 0) ---
inline constexpr Symbol kLegacyUnused{0xB270BC24937EE95Full};
inline constexpr Symbol kLegacyShading{0xC6DEB26010F2893Bull};
inline constexpr Symbol kLightGroups{0x75B067212F5922A9ull};
inline constexpr Symbol kShadowCastGroup{0x83B19850DD162B13ull};
inline constexpr Symbol kShadowReceiveGroup{0x8E002C3DB3352C46ull};
// Cast Shadow and the two Receive keys are known by their text, while the shadow keys around them
// are known by value alone. Both kinds compare in the same way once built.
inline const Symbol kCastShadow("Cast Shadow");
inline const Symbol kReceiveShadows("Receive Shadows");
inline const Symbol kReceiveShadowIntensity("Receive Shadow Intensity");
inline constexpr Symbol kDecalShadows{0xD93791CF2E7C7A16ull};
inline constexpr Symbol kDoubleSidedShadows{0x68AD06BFBB2554B0ull};

// --- Light environments (lighting version 1 and above) ---
inline constexpr Symbol kLightEnvGroup{0x81519BC9BA42FEA8ull};
// This key and kLightEnvGroup differ by one word in their names but are unrelated values, so
// exchanging them compiles and quietly follows the wrong property.
inline constexpr Symbol kLightEnvGroupSet{0x0D57C8B0B5D49447ull};
inline constexpr Symbol kEnvLightShadows{0x9563B3ACB13D5345ull};
inline constexpr Symbol kLightmapData{0x15D3E1F1D7692817ull};
inline constexpr Symbol kEnlightenData{0xC55F8064D4908C0Bull};
inline const Symbol kShadowForceVisible("Render Shadow Force Visible");
inline const Symbol kEnlightenForceVisible("Render Enlighten Force Visible");
inline constexpr Symbol kEnlightenSystem{0xD0A61612BEB021DAull};

// --- Carried by the module file, followed by no mesh ---
inline constexpr Symbol kFileOnlyFlag{0x37124E09BF119821ull};
inline constexpr Symbol kFileOnlyScale{0x96FAC740F229C787ull};
// Since no mesh follows this key, a change to its value alters which property of the default file
// it names but not how a mesh is drawn.
inline constexpr Symbol kLightmapUVGeneration{0x488DBC06EB264EDEull};

} // namespace MeshRenderKeys
