-- Assertions shared by the binding suites. Each raises an error naming what failed.
function check(condition, what)
  if not condition then error("check failed: " .. tostring(what), 2) end
end

function eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", tostring(what or "value"), tostring(expected), tostring(actual)), 2)
  end
end

-- Calls fn and requires it to raise exactly the message expected (after the "chunk:line: "
-- position that Lua puts before errors raised in a call made from Lua code).
function fails(fn, expected, what)
  local ok, message = pcall(fn)
  if ok then error(tostring(what or expected) .. ": no error raised", 2) end
  message = string.gsub(tostring(message), "^[^\n:]*:%d+: ", "")
  if message ~= expected then
    error(string.format("%s: expected error %q, got %q", tostring(what or "call"), expected, tostring(message)), 2)
  end
end

-- The single-precision value nearest to x.
function single(x)
  return ProbeCalls:Get():Float(x)
end

-- The text of an argument check failure.
function argerror(name, position, found, wanted)
  return string.format("error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n", name, position, found, wanted)
end
