-- The game package's profiler, device, push and vector-helper entries.
local E = D3D_Engine
local function near(actual, expected, what)
  check(math.abs(actual - expected) < 1e-3, string.format("%s: expected about %g, got %g", what, expected, actual))
end

-- Vector helpers.
local Z = MathHelper.CalcCoordAngleFromVector3_ZRot
near(Z(E._POINT3(0, 1, 0)), 180, "a quarter turn in doubled degrees")
near(Z(E._POINT3(0, 1, 0), true), 1.5708, "a quarter turn in radians")
near(Z(E._POINT3(0, -1, 0)), 540, "three quarters in doubled degrees")
near(Z(E._POINT3(0, -1, 0), true), 4.7124, "three quarters in radians")
eq(Z(E._POINT3(1, 0, 0)), 0, "along x")
local almost = Z(E._POINT3(1, -0.0001, 0), true)
check(almost < 6.2832 and almost > 6.28, "just below a full turn")
local p = MathHelper.CalcRayPoint(E._POINT3(1, 2, 3), E._POINT3(0, 0, 10), 2)
eq(p.x, 1, "ray x") eq(p.y, 2, "ray y") eq(p.z, 5, "ray z")
local r = MathHelper.InterpolateFrom2Vectors(E._POINT3(2, 0, 0), E._POINT3(0, 5, 0), 0.5)
near(r.x, 1.4142, "halfway x") near(r.y, 1.4142, "halfway y") near(r.z, 0, "halfway z")
local same = MathHelper.InterpolateFrom2Vectors(E._POINT3(2, 0, 0), E._POINT3(4, 0, 0), 0.5, 3)
near(same.x, 3, "same direction keeps a's direction at the length")
near(MathHelper.ArcLengthFrom2Vectors(E._POINT3(1, 0, 0), E._POINT3(0, 1, 0), 2), 3.1416, "quarter arc")
near(MathHelper.InterpolateFrom2Vectors(E._POINT3(1, 0, 0), E._POINT3(0, 1, 0), 1e30).x, 1, "a huge fraction turns nothing")

-- Device queries and push hooks.
eq(type(AppVersion.GetVersion()), "string", "version text")
eq(AppVersion.NetworkTypeNoNet, 0, "no network") eq(AppVersion.NetworkTypeWan, 4, "wide-area network")
local kind = AppVersion.GetNetworkType()
check(kind >= 0 and kind <= 4, "a network type")
check(AppVersion.GetUsedMemory() >= 0, "memory in megabytes")
eq(GetPushID(), "", "no push id")
local a, b, c = StartPushSdk("x", "y", "z")
eq(a .. b .. c, "xyz", "in-out texts come back")
eq(SetPushDeviceToken("token"), "token", "token comes back")

-- Profiler samples: names copied, each sample ended once.
ProfileStart()
local name = "script" .. "sample"
local sample = Profile.ProfileSample:new(name, 1)
sample:delete()
fails(function() sample:delete() end,
      "error in function 'delete'.\n     argument #1 is a deleted 'Profile::ProfileSample' object.\n")
local owned = Profile.ProfileSample:new_local(name .. "2")
eq(tolua.type(owned), "Profile::ProfileSample", "owned sample")
owned = nil
local called = Profile.ProfileSample(name .. "3", 1)
eq(tolua.type(called), "Profile::ProfileSample", "the class called makes an owned sample")
called = nil
collectgarbage()
