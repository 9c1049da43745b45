-- Colour, processor, capability and performance records, and the effect record's members.
local E = D3D_Engine

-- Float colours: constructors, packing and SetFColor's two forms.
local c = E._FRGB(16744448)
eq(c.red, 1, "red from a packed colour")
eq(c.green, single(128 / 255), "green from a packed colour")
eq(c.blue, 0, "blue from a packed colour")
eq(E._FRGB(1, 0.5, 0):FRGBToDWORD(), 0xFF000000 + 255 * 65536 + 127 * 256, "127.5 truncates")
eq(E._FRGB(2, 0, 0):FRGBToDWORD(), 0xFF000000 + 254 * 65536, "channels above 1 wrap")
eq(E._FRGB(-0.5, 0, 0):FRGBToDWORD(), 0xFF000000 + 129 * 65536, "negative channels wrap")
eq(E._FRGB(1e30, 0, 0):FRGBToDWORD(), 0xFF000000, "a channel beyond any integer packs as 0")
eq(tolua.type(E.SetFColor(1, 0, 0)), "D3D_Engine::_FRGB", "three channels")
local rgba = E.SetFColor(0.25, 0.5, 0.75, 1)
eq(tolua.type(rgba), "D3D_Engine::_FRGBA", "four channels")
eq(rgba.alpha, 1, "alpha channel")
fails(function() E.SetFColor(1, 2) end, argerror("SetFColor", 3, "[no object]", "number"))

-- Processor and system queries leave the record as it was.
eq(E.GetOSVersion(), OS_UNKNOW, "no system version")

-- A script's capability record: defaults, flag setters, anisotropy and the filter array bounds.
local caps = E.DeviceCaps()
eq(caps.fParticalPercent, 1, "particle percentage")
eq(caps.dwMaterialEffect, 4294967295, "all material effects")
caps:SetMaterialEffect(E.DeviceCaps.ME_SPECULAR_MAP, false)
eq(caps.dwMaterialEffect, 4294967291, "specular map cleared")
caps:SetMaterialEffect(E.DeviceCaps.ME_SPECULAR_MAP, true)
eq(caps.dwMaterialEffect, 4294967295, "specular map set again")
caps:SetAnisotropic(0)
eq(caps.dwAnisotropic, 1, "anisotropy off")
eq(caps.dwDefaultFilter[0], 2, "linear magnification")
eq(caps.dwDefaultFilter[1], 2, "linear minification")
fails(function() return caps.dwDefaultFilter[2] end, "array indexing out of range.")
fails(function() caps.dwDefaultFilter[-1] = 1 end, "array indexing out of range.")

-- The performance meter: Clear keeps the PRT totals.
local meter = E.CPerformanceMeter()
meter.m_iRenderBillboardNum = 9
meter.m_iTotalTerrainPRTTexNum = 4
meter.m_bOutputTerrainLoadTime = true
meter:Clear()
eq(meter.m_iRenderBillboardNum, 0, "frame counter cleared")
eq(meter.m_iTotalTerrainPRTTexNum, 4, "PRT total kept")
eq(meter.m_bOutputTerrainLoadTime, true, "switch kept")
meter.m_RenderMaterialTime = meter.m_ComputeBoneTime
eq(rawget(E.CGlobalVarManager, "new"), nil, "no script-made global-variable manager")

-- The effect record is the engine's; members of record type read as references into it.
local fx = E.g_Effect3D
local savedEnd = fx.FogRange.y
fx.FogRange.y = 321
eq(E.g_Effect3D.FogRange.y, 321, "fog end written through the member reference")
fx.FogRange.y = savedEnd
local savedStrength = fx.iMBStrength
fx.iMBStrength = 2.9
eq(fx.iMBStrength, 2, "integer member truncates")
fx.iMBStrength = savedStrength
fails(function() fx.FogRange = E._POINT4() end,
      "invalid type in variable assignment.\n     value is 'D3D_Engine::_POINT4'; 'D3D_Engine::_POINT2' expected.\n")
fails(function() return fx.lpEffectSurf[2] end, "array indexing out of range.")
fails(function() return fx.lpEffectTex[-1] end, "array indexing out of range.")
fails(function() return fx.lpEffectTex.x end, "invalid type in array indexing.\n     value is 'string'; 'number' expected.\n")
eq(tolua.type(fx.lpEffectSurf[1]), "LPDIRECT3DSURFACE9", "surface handle element")
fails(function() fx.lpGradientTex = E._POINT2() end,
      "invalid type in variable assignment.\n     value is 'D3D_Engine::_POINT2'; 'D3D_Engine::Texture' expected.\n")
E.SetMotionBlur(false)
eq(fx.iMBStrength, 5, "motion blur strength defaults to 5")
eq(fx.bMotionBlur, false, "motion blur off")
E.SetHDR(E.HDR_WHOLE, 0)
eq(fx.HDR, E.HDR_NONE, "no strength turns HDR off")
