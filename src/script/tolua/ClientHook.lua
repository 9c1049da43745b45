-- Generator hook of the client's script packages, loaded by tolua++5.1 with -L before it reads
-- a package. It is the one place where the generated wrappers are brought in line with the
-- client's binding conventions; nothing is ever edited by hand in a generated file.
--
-- 1. Number conversions saturate. Every "((T) tolua_tonumber(...))" and
--    "((T) tolua_tofieldnumber(...))" the generator writes is rewritten to the matching
--    client_tolua_to_* / client_tolua_field_to_* function of script/ToluaSupport.h. A number
--    type without a rule stops the build: nothing is converted by a plain cast.
-- 2. Win32-style integers are 32-bit: DWORD, UINT, LONG, BOOL and long / unsigned long convert
--    with the 32-bit rules whatever their C++ width, and typedefs of the Win32 names to long /
--    unsigned long become int / unsigned int.
-- 3. Constant references to basic types (const std::string&, const int&) are inputs only: they
--    are not pushed back as extra results.
-- 4. operator[] wrappers (.geti / .seti) ask clientscript::ClientScriptIndexInRange(self, index)
--    first and raise "array indexing out of range." when it says no.
-- 5. Extra collectors: a package line of its own "// tolua:collect TYPE" gives the class TYPE a
--    collector (delete) even where the generator would not make one (containers that another
--    package returns by value, whose default collector would free the block without running the
--    destructor).
-- 6. The generated file starts with #include "script/ToluaSupport.h" and ends with a marker line
--    that the build checks for.
-- 7. The entries of fixed-size array parameters of usertypes are type-checked one by one
--    (client_tolua_isusertypearray); the library lets any userdata or nil through and the
--    wrapper would then copy it as the declared type.
-- 8. The generator's warning about variables of the global table is dropped (see below).
-- 9. Types returned by value whose class the package does not register get its collector at
--    open time (see below).
-- 10. Deleted objects: after an entry that deletes its object (every generated delete, and each
--    entry named by a package line of its own "// tolua:release Class::Entry") the script's box
--    is emptied (client_tolua_release_object); every type check of an object argument refuses an
--    emptied box (client_tolua_isusertype) and the error calls name the deleted object
--    (client_tolua_error). An entry called Delete, Release, Destroy or Free must be marked either
--    "// tolua:release Class::Entry" or "// tolua:keep Class::Entry" (it leaves its object
--    alive): an unmarked one stops the build. An object native code lent to the script for one
--    call (client_tolua_lend) is refused by these entries.
-- 11. Every entry runs inside client_tolua_guard, which turns a native C++ exception into a Lua
--    error naming the entry by the script's name for it (not a tolua_outside function's C name).
-- 13. Ownership: the wrappers named new (not new_local) and the class factories named Create...
--    mark the object they push as made by the script (client_tolua_mark_created); delete refuses an object that is neither made by a
--    script nor owned by Lua's collector; every package's open puts the guarded
--    tolua.takeownership and tolua.releaseownership in place (client_tolua_install_ownership_guard).
-- 12. Overloads of one namespace or module are numbered across all its blocks: a package may
--    register a function again in a later block of the same namespace (another .pkg file), and
--    that entry then falls back to the earlier one instead of clashing with its wrapper's name.
-- 14. Field accessors check their object: the library's .get / .set wrappers of a class's fields
--    take any userdata as self; they take it through client_tolua_tofieldself, which refuses a
--    value of another class (or any other userdata) with a script error naming the class.
-- 15. Array members: the proxy behind obj.arr keeps the object's value, not its raw address, and
--    every index checks that value (client_tolua_array, client_tolua_array_self).
-- 16. The open function records the native type of each type name it registers, for the checked
--    tolua.cast (client_tolua_record_type).
-- 17. Fields of class types are references into their object: the getter notes the value as a
--    part of the object (client_tolua_note_part), so that it goes dead with the object.
-- 18. A method's self check ("invalid 'self' in function '...'") names the bound function. An
--    entry bound through a helper ("tolua_outside Helper @ Name") stands for the native Name, so
--    its message names Name, not the helper the generator would put there.

local number_rules = {
    ["int"] = "i32", ["signed"] = "i32", ["signed int"] = "i32", ["long"] = "i32",
    ["long int"] = "i32", ["signed long"] = "i32", ["INT"] = "i32", ["LONG"] = "i32",
    ["BOOL"] = "i32", ["int32_t"] = "i32",
    ["unsigned"] = "u32", ["unsigned int"] = "u32", ["unsigned long"] = "u32",
    ["unsigned long int"] = "u32", ["DWORD"] = "u32", ["UINT"] = "u32", ["ULONG"] = "u32",
    ["size_t"] = "u32", ["uint32_t"] = "u32",
    ["long long"] = "i64", ["__int64"] = "i64", ["INT64"] = "i64", ["LONGLONG"] = "i64",
    ["int64_t"] = "i64",
    ["unsigned long long"] = "u64", ["UINT64"] = "u64", ["ULONGLONG"] = "u64", ["uint64_t"] = "u64",
    ["short"] = "i16", ["short int"] = "i16", ["signed short"] = "i16", ["SHORT"] = "i16", ["int16_t"] = "i16",
    ["unsigned short"] = "u16", ["WORD"] = "u16", ["USHORT"] = "u16", ["uint16_t"] = "u16",
    ["char"] = "i8", ["signed char"] = "i8", ["CHAR"] = "i8", ["int8_t"] = "i8",
    ["unsigned char"] = "u8", ["BYTE"] = "u8", ["UCHAR"] = "u8", ["uint8_t"] = "u8",
    ["float"] = "f32", ["FLOAT"] = "f32",
    ["double"] = "keep", ["lua_Number"] = "keep", ["long double"] = "keep",
}

local hook_errors = {}

local function hook_fail(text)
    table.insert(hook_errors, text)
    io.stderr:write("** tolua: client hook: " .. text .. "\n")
end

local function normalise_type(t)
    t = string.gsub(t, "^%s+", "")
    t = string.gsub(t, "%s+$", "")
    t = string.gsub(t, "^const%s+", "")
    t = string.gsub(t, "%s+", " ")
    return t
end

local function rewrite_numbers(text)
    local function replace(cast, space, fn)
        local rule = number_rules[normalise_type(cast)]
        if rule == nil then
            hook_fail("no number conversion rule for type '" .. cast .. "'")
            return "(" .. cast .. ")" .. space .. fn .. "("
        end
        local target
        if rule == "keep" then
            target = fn == "tolua_tonumber" and "CLIENT_TOLUA_KEEP_NUMBER" or "CLIENT_TOLUA_KEEP_FIELD"
        elseif fn == "tolua_tonumber" then
            target = "client_tolua_to_" .. rule
        else
            target = "client_tolua_field_to_" .. rule
        end
        return "(" .. cast .. ")" .. space .. target .. "("
    end
    text = string.gsub(text, "%(([^()]*)%)(%s*)(tolua_tonumber)%(", replace)
    text = string.gsub(text, "%(([^()]*)%)(%s*)(tolua_tofieldnumber)%(", replace)
    if string.find(text, "tolua_tonumber%(") or string.find(text, "tolua_tofieldnumber%(") then
        hook_fail("a number conversion without a recognised cast is left in the generated code")
    end
    text = string.gsub(text, "CLIENT_TOLUA_KEEP_NUMBER%(", "tolua_tonumber(")
    -- 7. array parameters of usertypes check every entry's type.
    text = string.gsub(text, "([^_%w])tolua_isusertypearray%(", "%1client_tolua_isusertypearray(")
    text = string.gsub(text, "CLIENT_TOLUA_KEEP_FIELD%(", "tolua_tofieldnumber(")
    return text
end

-- 2. Win32-style integer typedefs are 32-bit: a package that declares them the LP64 way
--    ("typedef unsigned long DWORD;") gets int / unsigned int, so that the generated locals
--    match the native 32-bit types (output parameters pass their address).
local win32_integers = {
    DWORD = true, LONG = true, ULONG = true, UINT = true, INT = true, BOOL = true,
    HRESULT = true, COLORREF = true, D3DCOLOR = true,
}
local base_typedef = _Typedef
function _Typedef(t)
    if win32_integers[t.utype] and t.type == "long" then
        t.type = "int"
    end
    return base_typedef(t)
end

-- 3. const references to basic types are not results.
local base_retvalue = classDeclaration.retvalue
function classDeclaration:retvalue()
    if self.ret ~= '' and (string.find(self.mod or '', "const") or string.find(self.type or '', "^%s*const%s")) then
        return 0
    end
    return base_retvalue(self)
end

-- 10. entries that delete their object.
local release_marks = {}
local keep_marks = {}
local release_names = { Delete = true, Release = true, Destroy = true, Free = true }

-- Whether the entry deletes its object (nil when it is no method).
local function deletes_self(f)
    local class = f:inclass()
    if not class or f.name == "new" or f.name == "new_local" then
        return nil
    end
    local key = class .. "::" .. (f.lname or f.name)
    return (f.name == "delete" or release_marks[key] == true), key
end

-- 13. the wrappers whose pushed result is an object made for the script: new (not new_local,
--     whose object Lua's collector owns) and the class factories named Create...
local made_entries = {}

function post_call_hook(f)
    local lname = f.lname or f.name
    if f:inclass() and f.cname and f.ptr == "*" and (lname == "new" or string.find(lname, "^Create")) then
        made_entries[f.cname] = true
    end
    local deletes, key = deletes_self(f)
    if deletes == nil then
        return
    end
    if deletes then
        output("  client_tolua_release_object(tolua_S,1);")
    elseif release_names[f.lname or f.name] and not keep_marks[key] then
        hook_fail("entry " .. key .. " needs a line '// tolua:release " .. key ..
                  "' (it deletes its object) or '// tolua:keep " .. key .. "'")
    end
end

-- 4. index checks of operator[] wrappers; 10. no deletion of a lent object.
function pre_call_hook(f)
    if deletes_self(f) then
        output('  if (client_tolua_onloan(tolua_S,1)) client_tolua_error(tolua_S,"error in function \'' ..
               (f.lname or f.name) .. '\': the object is lent by native code and cannot be deleted",NULL);')
    end
    if f.name == "delete" and f:inclass() then
        output('  if (!client_tolua_script_may_free(tolua_S,1)) client_tolua_error(tolua_S,"error in function ' ..
               '\'delete\': the object belongs to native code; a script deletes only what it made with new",NULL);')
    end
    if (f.name == "operator[]" or f.name == "operator&[]") and f.args and f.args[1] then
        output('  if (!clientscript::ClientScriptIndexInRange(self, ' .. f.args[1].name ..
               ')) tolua_error(tolua_S,"array indexing out of range.",NULL);')
    end
end

-- 12. one overload count per namespace or module, whatever block of it declares the function.
local shared_lnames = {}
local base_overload = classContainer.overload
function classContainer:overload(lname)
    if self.classtype == "namespace" or self.classtype == "module" then
        local key = self.classtype .. ":" .. getnamespace(self.parent) .. self.name
        if shared_lnames[key] == nil then
            shared_lnames[key] = self.lnames
        end
        self.lnames = shared_lnames[key]
    end
    return base_overload(self, lname)
end

-- 5. extra collectors named in the package.
local extra_collectors = {}
function preprocess_hook(p)
    -- Only a line of its own: "// tolua:collect TYPE", "// tolua:release C::E", "// tolua:keep C::E".
    for line in string.gmatch(p.code, "[^\n]+") do
        local t = string.match(line, "^[ \t]*//[ \t]*tolua:collect[ \t]+([^\"]-)[ \t]*$")
        if t then
            table.insert(extra_collectors, t)
        end
        local r = string.match(line, "^[ \t]*//[ \t]*tolua:release[ \t]+([^\"%s]+)[ \t]*$")
        if r then
            release_marks[r] = true
        end
        local k = string.match(line, "^[ \t]*//[ \t]*tolua:keep[ \t]+([^\"%s]+)[ \t]*$")
        if k then
            keep_marks[k] = true
        end
    end
end

-- Rewrites each generated wrapper: `rewrite(name, head, body)` gets the wrapper's opening
-- ("\nstatic int name(lua_State* tolua_S)\n{\n") and what follows it up to the next function
-- (or the end of the file), and returns the text that stands in their place.
local function rewrite_wrappers(text, rewrite)
    local pieces = {}
    local at = 1
    local pattern = "\nstatic int ([%w_]+) ?%(lua_State%* tolua_S%)\n{\n"
    while true do
        local s, e, name = string.find(text, pattern, at)
        if not s then
            break
        end
        local body_end = string.find(text, "\nstatic int ", e, true) or #text
        table.insert(pieces, string.sub(text, at, s - 1))
        table.insert(pieces, rewrite(name, string.sub(text, s, e), string.sub(text, e + 1, body_end - 1)))
        at = body_end
    end
    table.insert(pieces, string.sub(text, at))
    return table.concat(pieces)
end

-- 10, 11. object checks, error calls and the exception guard.
local function guard_entries(text)
    text = string.gsub(text, "([^_%w])tolua_isusertype%(", "%1client_tolua_isusertype(")
    text = string.gsub(text, "([^_%w])tolua_error%(", "%1client_tolua_error(")
    -- An overload whose arguments do not fit falls through to the next one, and only the last of
    -- the chain names the script's entry in its argument error: each wrapper's name there, and the
    -- wrapper it falls through to.
    local script_names, falls_to = {}, {}
    rewrite_wrappers(text, function(name, head, body)
        script_names[name] = string.match(body, "#ferror in function '([^']+)'")
        falls_to[name] = string.match(body, "tolua_lerror:%s*return ([%w_]+)%(tolua_S%)")
        return head .. body
    end)
    local function script_name(name)
        for _ = 1, 64 do
            if not name or script_names[name] then
                return name and script_names[name]
            end
            name = falls_to[name]
        end
    end
    return rewrite_wrappers(text, function(name, head, body)
        if string.find(name, "^tolua_collect_") then
            -- Collectors only run destructors, which do not throw.
            return head .. body
        end
        -- The script's name for the entry (the argument check's message, the chain's for an
        -- overload) before the native one the self check names (a tolua_outside function's C name).
        local entry = script_name(name) or
                      string.match(body, "in function '([^']+)'") or
                      string.match(body, "accessing variable '([^']+)'") or name
        local native = name .. "_native"
        return "\nstatic int " .. native .. "(lua_State* tolua_S);\n" ..
               "static int " .. name .. "(lua_State* tolua_S)\n{\n" ..
               " return client_tolua_guard(tolua_S," .. native .. ",\"" .. entry .. "\");\n}\n" ..
               "static int " .. native .. "(lua_State* tolua_S)\n{\n" .. body
    end)
end

-- Puts `lines` into the package's open function, right after it registers its types.
local function insert_after_type_registration(text, lines)
    local anchor = " tolua_reg_types(tolua_S);\n"
    local open_at = string.find(text, "TOLUA_API int tolua_[%w_]+_open %(lua_State%* tolua_S%)")
    local s, e = nil, nil
    if open_at then
        s, e = string.find(text, anchor, open_at, true)
    end
    if not s then
        hook_fail("the open function's type registration was not found")
        return text
    end
    return string.sub(text, 1, e) .. lines .. string.sub(text, e + 1)
end

-- 9. Values returned by value whose class this package does not register (the engine's POINT,
--    FINGERSTATUS, ... in the game package) would be released with free() by the library's
--    default collector; the open function gives such types this package's collector instead
--    (client_tolua_set_collector keeps one that is already there).
local function attach_loose_collectors(text)
    local registered = {}
    for t, col in string.gmatch(text, 'tolua_cclass%(tolua_S,"[^"]*","([^"]*)","[^"]*",([%w_]+)%)') do
        if col ~= "NULL" then
            registered[t] = true
        end
    end
    local names = {}
    for t, _ in pairs(_collect) do
        if not registered[t] then
            table.insert(names, t)
        end
    end
    if #names == 0 then
        return text
    end
    table.sort(names)
    local calls = {}
    for _, t in ipairs(names) do
        table.insert(calls, ' client_tolua_set_collector(tolua_S,"' .. t .. '",' .. _collect[t] .. ');\n')
    end
    return insert_after_type_registration(text, table.concat(calls))
end

-- 14. Field accessors check their object's class.
local function check_field_selves(text)
    return rewrite_wrappers(text, function(name, head, body)
        if not (string.find(name, "^tolua_get_") or string.find(name, "^tolua_set_")) then
            return head .. body
        end
        local field = string.match(body, "accessing variable '([^']+)'")
        body = string.gsub(body, "%(([^()]-)%*%)(%s*)tolua_tousertype%(tolua_S,1,0%);", function(t, space)
            if not field then
                hook_fail("the field accessor " .. name .. " does not name its field")
                return "(" .. t .. "*)" .. space .. "tolua_tousertype(tolua_S,1,0);"
            end
            return "(" .. t .. "*)" .. space .. 'client_tolua_tofieldself(tolua_S,"' .. t .. '","const ' .. t ..
                   '","' .. field .. '");'
        end)
        if string.find(body, "tolua_tousertype%(tolua_S,1,0%)") then
            hook_fail("the field accessor " .. name .. " takes its object unchecked")
        end
        return head .. body
    end)
end

-- 17. The getters of fields of class types note the value they push as a part of its object.
local function note_field_parts(text)
    return rewrite_wrappers(text, function(name, head, body)
        if not string.find(name, "^tolua_get_") then
            return head .. body
        end
        body = string.gsub(body, '(tolua_pushusertype%(tolua_S,%(void%*%)&self%->([%w_]+),"[^"]*"%);)',
            "%1\n   client_tolua_note_part(tolua_S,self,&self->%2);")
        return head .. body
    end)
end

-- 15. Array members of classes: the accessors read their object through the proxy's owner, and the
--     class registers the member with client_tolua_array.
local function guard_member_arrays(text)
    local fields = {}
    for field, get in string.gmatch(text, 'tolua_array%(tolua_S,"([^"]+)",([%w_]+),') do
        fields[get] = field
    end
    local classes = {}
    text = rewrite_wrappers(text, function(name, head, body)
        body = string.gsub(body,
            'lua_pushstring%(tolua_S,"%.self"%);%s*lua_rawget%(tolua_S,1%);%s*self = %(([^()]-)%*%)%s*' ..
            'lua_touserdata%(tolua_S,%-1%);',
            function(t)
                classes[name] = t
                local field = fields[name]
                if not field then
                    -- The setter is registered beside its getter: its field is the getter's.
                    field = fields[string.gsub(name, "^tolua_set_", "tolua_get_", 1)]
                end
                return 'self = (' .. t .. '*) client_tolua_array_self(tolua_S,"' .. t .. '","const ' .. t .. '","' ..
                       tostring(field) .. '");'
            end)
        return head .. body
    end)
    if string.find(text, '"%.self"') then
        hook_fail("an array accessor reads its object's raw address")
    end
    text = string.gsub(text, 'tolua_array%(tolua_S,("[^"]+"),([%w_]+),([%w_]+)%);', function(field, get, set)
        local t = classes[get]
        if not t then
            return nil  -- a module's array: no object
        end
        return 'client_tolua_array(tolua_S,' .. field .. ',"' .. t .. '","const ' .. t .. '",' .. get .. ',' .. set .. ');'
    end)
    return text
end

-- 16. Checked casts: the open function records the native type of every type name the package
--     registers (client_tolua_record_type), for the checked tolua.cast.
--     Names that are namespaces or modules of the package (the engine's D3D_Engine is both a
--     namespace and a registered name) are no native types.
local container_names = {}
local base_namespace = _Namespace
function _Namespace(t)
    container_names[t.name] = true
    return base_namespace(t)
end
local base_module = _Module
function _Module(t)
    container_names[t.name] = true
    return base_module(t)
end

local function record_types(text)
    local calls = {}
    local seen = {}
    for name, _ in pairs(container_names) do
        seen[name] = true
    end
    for t in string.gmatch(text, 'tolua_usertype%(tolua_S,"([^"]*)"%)') do
        if not seen[t] then
            seen[t] = true
            table.insert(calls, ' client_tolua_record_type<' .. t .. ' >(tolua_S,"' .. t .. '");\n')
        end
    end
    return insert_after_type_registration(text, table.concat(calls))
end

-- 13. The objects that new wrappers push are the script's; the open function installs the
--     ownership guard.
local function mark_created_objects(text)
    text = rewrite_wrappers(text, function(name, head, body)
        if made_entries[name] then
            body = string.gsub(body, '(tolua_pushusertype%(tolua_S,%(void%*%)tolua_ret,"[^"]*"%);)',
                               "%1 client_tolua_mark_created(tolua_S,(void*)tolua_ret);")
        end
        return head .. body
    end)
    return insert_after_type_registration(text, " client_tolua_install_ownership_guard(tolua_S);\n")
end

-- 18. The self check of an entry bound through a helper names the entry. The generator writes the
--     message while it writes the entry's wrapper (classFunction.supcode) and hands only the
--     message's parts to output_error_hook, so the wrapper being written is noted around it.
local writing_function = nil
local base_supcode = classFunction.supcode
function classFunction:supcode(local_constructor)
    local outer = writing_function
    writing_function = self
    base_supcode(self, local_constructor)
    writing_function = outer
end

-- (The generator's loader rewrites every "...)" of a hook file, so the hook takes the one name
-- every message of the generator has.)
local self_check_format = "invalid 'self' in function '%s'"
local base_output_error_hook = output_error_hook
function output_error_hook(format, name)
    local f = writing_function
    if format == self_check_format and f and f.lname and string.find(f.mod or "", "tolua_outside", 1, true) then
        name = f.lname
    end
    return base_output_error_hook(format, name)
end

-- 8. The game package's global variable (Translate) needs variable support on the global
--    table; the generator warns about that on every run. It is intended, so that one warning is
--    dropped (every other warning still stops the build).
local base_warning = warning
function warning(msg)
    if msg == "Mapping variable to global may degrade performance" then
        return
    end
    return base_warning(msg)
end

-- 1, 2, 6: capture the generated text and rewrite it before it reaches the file.
local captured = nil
local real_output = nil

local capture_file = {}
function capture_file:write(...)
    local pieces = {...}
    for i = 1, table.getn(pieces) do
        table.insert(captured, tostring(pieces[i]))
    end
    return self
end
function capture_file:flush() return self end

function pre_output_hook(package)
    for _, t in ipairs(extra_collectors) do
        _collect[t] = "tolua_collect_" .. clean_template(t)
    end
    captured = {}
    real_output = _OUTPUT
    _OUTPUT = capture_file
end

function post_output_hook(package)
    if _OUTPUT ~= capture_file then
        hook_fail("output capture lost")
    end
    _OUTPUT = real_output
    local text = table.concat(captured)
    captured = nil
    text = rewrite_numbers(text)
    text = mark_created_objects(text)
    text = record_types(text)
    text = attach_loose_collectors(text)
    text = check_field_selves(text)
    text = note_field_parts(text)
    text = guard_member_arrays(text)
    text = guard_entries(text)
    if #hook_errors > 0 then
        -- Leave the file without the marker: the build stops.
        return
    end
    _OUTPUT:write('#include "script/ToluaSupport.h"\n')
    _OUTPUT:write(text)
    _OUTPUT:write("\n/* client-conventions: applied */\n")
end
