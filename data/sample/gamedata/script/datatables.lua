-- The sample bundle's data tables: the tank table "gamedata\sample\SampleTank.ovl" with its
-- language table for language 1, loaded as table type 1 and read through the data-table entries.
-- A record's layout is the script's own; the tank record's fields lie at these body offsets:
local TANK_TABLE, LANGUAGE = 1, 1
local NAME, LEVEL, SPEED, ARMOUR, AMMUNITION, TRACKED, SERIAL = 12, 32, 36, 40, 52, 72, 76
local TITLE = 4 -- in the language record

local manager = CMetaManager:GetMetaManager()
if not manager:LoadMetaData(TANK_TABLE, "SampleTank", "sample", LANGUAGE) then
    Log("datatables.lua: the sample tank table is missing")
    return
end

local tanks = manager:GetMetaDatas(TANK_TABLE)
local position, last = tanks:begin(), tanks["end"](tanks)
while not (position == last) do
    local tank = position:second()
    -- Strings and vectors are set up once after loading before they are read.
    tank:InitMetaData(NAME)
    tank:InitMetaData(AMMUNITION)
    local ammunition, kinds = tank:Get_MetaVector_Int(AMMUNITION), {}
    for i = 0, ammunition:size() - 1 do
        kinds[#kinds + 1] = tostring(ammunition[i])
    end
    local armour = tank:Get_Array3_int_float_int(ARMOUR)
    local title = "no title"
    local language = tank:GetLanguage()
    if language then
        language:InitMetaData(TITLE)
        title = language:Get_string(TITLE)
    end
    Log(string.format("datatables.lua: tank %d %s (%s): level %d, speed %.2f, armour %d/%.2f/%d, %s, "
                          .. "ammunition {%s}, serial %.0f",
                      position:first(), tank:Get_string(NAME), title, tank:Get_int(LEVEL), tank:Get_float(SPEED),
                      armour.x, armour.y, armour.z, tank:Get_bool(TRACKED) and "tracked" or "wheeled",
                      table.concat(kinds, ","), tank:Get_Int64(SERIAL):toDouble()))
    position:next()
end
Log("datatables.lua: " .. tanks:size() .. " tanks")
