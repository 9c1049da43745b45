-- Every constant of the engine package with its exact value, read from its own table, and the
-- engine globals held by D3D_Engine.
local E = D3D_Engine
local families = {
    -- root: "PI" to "RENDER_DESMASK"
    {_G, {
      "PI", 3.141592654, "NORMALCUBE_WIDTH", 256, "MAX_BLUR", 4, "VF_LLB", 5, "VF_PRECISIONX", 32,
      "VF_PRECISION2X", 1024, "VF_PRECISION3X", 32768, "EFFECT_GRADIENT", 1, "EFFECT_HDR", 2,
      "EFFECT_GAUSSBLUR", 4, "EFFECT_MOTIONBLUR", 8, "EFFECT_DISPLACEMENT", 16, "EFFECT_GLOW", 32,
      "EFFECT_DOF", 64, "EFFECT_LIGHTING_SURF", 128, "CPU_INTEL", 1, "CPU_AMD", 1, "CPU_MMX", 2, "CPU_SSE", 4,
      "CPU_SSE2", 8, "OS_UNKNOW", 0, "OS_WINDOWS_32", 1, "OS_WINDOWS_95", 2, "OS_WINDOWS_98", 3,
      "OS_WINDOWS_ME", 4, "OS_WINDOWS_NT", 5, "OS_WINDOWS_2000", 6, "OS_WINDOWS_XP", 7, "OS_WINDOWS_2003", 8,
      "DEVICECAPS_A8TEX", 1, "DEVICECAPS_A8TEXAM", 2, "DEVICECAPS_SHADER20", 4, "DEVICECAPS_G16R16FTEX", 8,
      "DEVICECAPS_R16FTEX", 16, "DEVICECAPS_SHADER2X", 32, "DEVICECAPS_R5G6B5TEX", 64,
      "DEVICECAPS_A16B16G16R16FTEX", 128, "DEVICECAPS_R8G8B8TEX", 256, "DEVICECAPS_A8R8G8B8TEX", 512,
      "DEVICECAPS_EDITORMODE", 1024, "INIT3DFLAG_MIXVP", 1, "INIT3DFLAG_AUTOVSPS", 2, "INIT3DFLAG_PIPELINE", 4,
      "INIT3DFLAG_SHADER", 8, "INIT3DFLAG_NODEVICE", 16, "INIT3DFLAG_ASYNCLOADMESH", 32,
      "INIT3DFLAG_EDITORMODE", 64, "INIT3DFLAG_MULTIPLATFORM", 128, "INIT3DFLAG_OPENGLES", 256,
      "INIT3DFLAG_SHADERDEBUG", 512, "INIT3D_OK", 0, "INIT3D_ERROR_CREATED3D", 1,
      "INIT3D_ERROR_CREATEDDEVICE", 2, "INIT3D_ERROR_SHADERVER", 3, "INIT3D_ERROR_DISPLAYMODE", 4,
      "PROGRESSBARWND_ID", 8192, "RENDER_NORMAL", 0, "RENDER_ALPHA", 1, "RENDER_MULTIPLY", 2,
      "RENDER_SCREEN", 4, "RENDER_SUBTRACT", 8, "RENDER_ADD", 16, "RENDER_NOAMBIENT", 64,
      "RENDER_WATERMASK", 128, "RENDER_WITHPOST", 256, "RENDER_NOFOG", 512, "RENDER_NOGLOWWRITE", 1024,
      "RENDER_SHADOW", 2048, "RENDER_ZBLOCK", 4096, "RENDER_BOX", 8192, "RENDER_H_MIRROR", 16384,
      "RENDER_V_MIRROR", 32768, "RENDER_WIRE", 65536, "RENDER_SRCMASK", 131072, "RENDER_NOLIGHT", 262144,
      "RENDER_NOZTEST", 524288, "RENDER_NOZWRITE", 1048576, "RENDER_2SIDE", 2097152, "RENDER_REFLECT", 4194304,
      "RENDER_TEROBJMGR", 8388608, "RENDER_TERHLOBJ", 16777216, "RENDER_LOOP", 16777216,
      "RENDER_NOCULL", 33554432, "RENDER_CULLING", 67108864, "RENDER_FIXPIPELINE", 134217728,
      "RENDER_DISPLACEMENT", 268435456, "RENDER_DEFERRED", 536870912, "RENDER_FLIP", 1073741824,
      "RENDER_GRADIENT", 1073741824, "RENDER_DESMASK", -2147483648
    }},
    -- root: "SHOW_TERRAIN" to "TOVF_OVERPRTRELEASE"
    {_G, {
      "SHOW_TERRAIN", 1, "SHOW_OBJECT", 2, "SHOW_GRASS", 4, "SHOW_WEATHER", 8, "TER_ENV_FOG", 16,
      "TER_ENV_HDR", 32, "TER_ENV_LIGHT", 64, "TER_FLARE", 128, "TER_SKY", 256, "TER_CLOUD", 512,
      "TER_WATER", 1024, "TER_ENV_GRADIENT", 2048, "TER_WATER_REF_TER", 4096, "TER_WATER_REF_OBJ", 8192,
      "TER_WATER_REF_SKY", 16384, "TER_WATER_REF_CLOUD", 32768, "TER_ENV_DOF", 65536, "TERRAIN_DRAW_MODE", 0,
      "TERRAIN_ERASE_MODE", 1, "TERRAIN_ERASE_BASE_MODE", 2, "TERRAIN_BASE_MODE", 3, "TERRAIN_SMOOTH_MODE", 4,
      "TERRAIN_INIT_FLAGS_EDIT", 1, "TERRAIN_INIT_FLAGS_PHYSICS", 2, "TERRAIN_INIT_FLAGS_PRELOAD", 4,
      "PRT_BUILD_SUN", 1, "PRT_BUILD_AMBIENT", 2, "PRT_BUILD_TERRAIN", 4, "PRT_BUILD_OBJECT", 8,
      "UPDATA_BLOCK_HEIGHT", 1, "UPDATA_BLOCK_MATERIAL", 2, "RENDER_TERRAIN_BASEMAT", 1,
      "RENDER_TERRAIN_LIGHTING", 0, "RENDER_TERRAIN_NORMAL_SHADER", 0, "RENDER_TERRAIN_SNOW", 0,
      "TERRAIN_HEIGHTMAP", 1, "TERRAIN_MATERIAL", 2, "TERRAIN_GRASS", 4, "PRT_PARAM_TERRAIN", 0,
      "PRT_PARAM_GRASS", 1, "TERRAIN_MODEL_FLAGS_PRTUVCHANNEL", 1, "TERRAIN_MODEL_FLAGS_FLAGS", 2,
      "TERRAIN_MODEL_FLAGS_RENDERORDER", 4, "TERRAIN_BG_FLAGS_LOOP", 1, "TERRAIN_BG_FLAGS_REVERT", 2,
      "TERRAIN_OBJECT_FLAGS_VISIBLE", 1, "TERRAIN_OBJECT_FLAGS_RENDER", 2, "TERRAIN_OBJECT_FLAGS_COLLISION", 4,
      "TERRAIN_OBJECT_FLAGS_BOX", 8, "TERRAIN_OBJECT_FLAGS_PICK", 16, "TERRAIN_OBJECT_FLAGS_SKIN_BIND", 32,
      "TERRAIN_OBJECT_FLAGS_RIGID_BIND", 64, "TERRAIN_OBJECT_FLAGS_RENDERFLAG", 128,
      "TERRAIN_OBJECT_FLAGS_PRTTEX", 256, "TERRAIN_OBJECT_FLAGS_BITMARK", 512,
      "TERRAIN_OBJECT_FLAGS_RENDEROPTION", 1024, "TERRAIN_OBJECT_FLAGS_PHYSICS", 2048,
      "TERRAIN_OBJECT_FLAGS_VISIBLERANGE", 4096, "TERRAIN_OBJECT_FLAGS_COLLSIONGROUP", 8192,
      "TERRAIN_OBJECT_FLAGS_RANDVALUE", 16384, "TERRAIN_OBJECT_FLAGS_UVTRANS", 32768,
      "TERRAIN_OBJECT_FLAGS_HIDEMARK", 65536, "TERRAIN_OBJECT_FLAGS_BILLBOARD", 131072,
      "TERRAIN_OBJECT_FLAGS_CAMERABOARD", 262144, "OBJECT_HIDE_FLAG_INVHIDE", 2147483648,
      "OBJECT_HIDE_FLAG_MODEL", 1073741824, "OBJECT_HIDE_FLAG_EMITTER", 536870912,
      "OBJECT_HIDE_FLAG_EFFECT", 268435456, "OBJECT_HIDE_FLAG_MASK", 16777215, "TOVF_OVERVR", 1,
      "TOVF_OVERVRREFLECT", 2, "TOVF_PRTLOAD", 4, "TOVF_OVERPRTRELEASE", 8
    }},
    -- module: high dynamic range modes
    {E, {
      "HDR_NONE", 0, "HDR_WHOLE", 1, "HDR_OBJECT", 2
    }},
    -- module: message output modes
    {E, {
      "NONE", 0, "MESSAGEBOX", 1, "INFOWND", 2, "CONSOLE", 3
    }},
    -- module: renderable states
    {E, {
      "RS_ALPHA", 0, "RS_DIFFUSE", 1, "RS_SHADER", 2, "RS_MATERIAL", 3, "RS_STAGE", 4
    }},
    -- module: camera flags
    {E, {
      "CAMERA_FLAG_PERSPECTIVE", 0, "CAMERA_FLAG_TOP", 1, "CAMERA_FLAG_BOTTOM", 2, "CAMERA_FLAG_LEFT", 3,
      "CAMERA_FLAG_RIGHT", 4, "CAMERA_FLAG_FRONT", 5, "CAMERA_FLAG_BACK", 6, "CAMERA_FLAG_ORTHO", 7
    }},
    -- module: vertex types
    {E, {
      "VT_P_UV1", 0, "VT_P_N_UV1", 1, "VT_P_N_C_UV3", 2, "VT_P_W_N_C_UV3", 3, "VT_F1", 4, "VT_F2", 5,
      "VT_F3", 6, "VT_F4", 7
    }},
    -- class DeviceCaps
    {E.DeviceCaps, {
      "FF_SMART_SHADOWVOLUME", 1, "ME_NORMALMAP_LOCAL", 1, "ME_NORMALMAP_TANGENT", 2, "ME_SPECULAR_MAP", 4,
      "ME_SELFILLUM_MAP", 8, "ME_REFLECTION_MAP", 16, "ME_AO_MAP", 32, "ME_SHADOW_MAP", 64,
      "ME_METAL_SHADER", 128, "ME_ATMOSPHERE_SHADER", 256, "ME_LUMINANCE_MAP", 512,
      "TC_LIGHTING_CURSTOM_TEX", 1, "TC_NORMAL_TEX", 2, "TC_GEOMETRY_INS", 4, "TC_OBJECT_CULL", 8,
      "TC_OBJECT_ROLLRENDER", 16, "TC_OBJECT_FIXBLOCKOBB", 32, "TC_OBJECT_PRT", 64, "TC_OBJECT_SHADOW", 128,
      "TC_OBJECT_QUICKLYPICK", 256, "TC_TERRAIN_PRT", 512, "TC_DYNAMICLOAD_PRT", 1024,
      "TC_VISIBLERANGE_CULL", 2048, "PE_NORMALMAP", 1, "EE_RIPPER", 1, "EE_WATER", 2, "EE_REFLECT", 4,
      "SES_DISPLACEMENT", 1, "SES_BLUR", 2, "SES_DEPTH", 4, "SES_GLOW", 8, "PF_PVRFILE", 1
    }},
    -- class CRenderable
    {E.CRenderable, {
      "EUnknow", 0, "ECamera", 1, "ELight", 2, "EObject", 4, "EMesh", 8, "ETerrain", 16, "EBillBoard", 64,
      "EPEmitter", 128, "EBlade", 256
    }},
    -- class CInput
    {E.CInput, {
      "DEVICE_KEYBOARD", 1, "DEVICE_MOUSE", 2, "DEVICE_JOYSTICK", 4
    }},
}
local count = 0
for _, family in ipairs(families) do
  local where, list = family[1], family[2]
  for i = 1, #list, 2 do
    eq(rawget(where, list[i]), list[i + 1], list[i])
    count = count + 1
  end
end
eq(count, 235, "constants checked")

-- Edge values of the list.
check(math.abs(PI - math.pi) > 4e-10 and math.abs(PI - math.pi) < 5e-10, "PI is the short decimal")
check(RENDER_DESMASK < 0 and OBJECT_HIDE_FLAG_INVHIDE > 0, "signed and unsigned top bits")
eq(rawget(E, "EUnknow"), nil, "EUnknow lives only in class tables")
eq(E.Shape.EUnknow, 6, "Shape.EUnknow")
eq(E.CRenderable.EUnknow, 0, "CRenderable.EUnknow")

-- Globals are references to the engine's variables.
local m = E.g_2DProjectMatrix
local saved = m * 1
local a = D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
E.g_2DProjectMatrix = a
check(m == a, "the matrix read earlier is the global itself and sees the assignment")
check(not (m == saved), "the assignment changed the global")
fails(function() E.g_2DProjectMatrix = E._POINT3() end,
      "invalid type in variable assignment.\n     value is 'D3D_Engine::_POINT3'; 'D3DXMATRIX' expected.\n")
fails(function() E.g_2DProjectMatrix = nil end,
      "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n")
E.g_iSysPixelFormat = 3.9
eq(E.g_iSysPixelFormat, 3, "integer globals truncate")
fails(function() E.g_VertexShaderVer = "x" end,
      "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n")
E.g_dwVertexSoftProcess = 4294967295
eq(E.g_dwVertexSoftProcess, 4294967295, "unsigned global")
local shader = E.g_ShaderVer
E.g_ShaderVer = string.rep("v", 40)
eq(E.g_ShaderVer, string.rep("v", 31), "the shader version keeps 31 characters")
E.g_ShaderVer = shader
eq(E.g_ShaderVer, shader, "shader version restored")

-- The live lock cannot be replaced; the fixed instances accept themselves and stay.
local lock = E.g_DeviceResetCriticalSection
eq(tolua.type(lock), "CRITICAL_SECTION", "the lock reads as a handle")
local ok, message = pcall(function() E.g_DeviceResetCriticalSection = lock end)
check(not ok and string.find(message, "g_DeviceResetCriticalSection': the engine's live lock cannot be replaced", 1, true),
      "assigning the live lock is refused")
local renderer = E.g_2DRendering
E.g_2DRendering = renderer
eq(E.g_2DRendering, renderer, "the 2D renderer stays the engine's")
E.g_GlobalVarManager = E.g_GlobalVarManager
E.g_DeviceManager = E.g_DeviceManager
eq(tolua.type(E.g_DeviceManager), "D3D_Engine::CDeviceManager", "device manager")

-- The capability record is the engine's: a member written here is the engine's.
local caps = E.g_DeviceCaps
local anisotropy = caps.dwAnisotropic
caps.dwAnisotropic = 9
eq(E.g_DeviceCaps.dwAnisotropic, 9, "capability write seen through the global")
caps.dwAnisotropic = anisotropy
E.g_2DProjectMatrix = saved
check(m == saved, "global restored")
