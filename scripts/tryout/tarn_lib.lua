-- Manual try-out helper, not part of the test suite: functions shared by the Ardour
-- (ardour7-lua) try-out scripts in this folder. encode_path gives the 127 file-name
-- values and the checksum value for a response path, the way a host restores them.
tarn = {}

function tarn.encode_path(path)
  local s = path:sub(1, 253) .. " "
  local cells = {}
  for k = 0, 126 do cells[k] = 0 end
  local m = math.min(#path - 1, 252)
  for k = 0, m // 2 do
    local c1 = s:byte(2 * k + 1) or 0
    local c2 = s:byte(2 * k + 2) or 0
    cells[k] = (256 * c1 + c2) / 65536
  end
  local a, b = 1, 0
  for i = 1, #path do
    local c = path:byte(i)
    if c ~= 32 then a = a + c + 1; b = b + 1 end
  end
  return cells, (a + 10000 * b) / 10000000
end

-- Sets the response path through the plug-in's parameters (45 = checksum, 46..172 cells).
function tarn.set_response(proc, path)
  local cells, sum = tarn.encode_path(path)
  ARDOUR.LuaAPI.set_processor_param(proc, 45, sum)
  for k = 0, 126 do ARDOUR.LuaAPI.set_processor_param(proc, 46 + k, cells[k]) end
end

-- Reads the path back from the parameters.
function tarn.get_response(proc)
  local t = {}
  for k = 0, 126 do
    local v = ARDOUR.LuaAPI.get_processor_param(proc, 46 + k)
    local n = math.floor(v * 65536 + 0.5)
    t[#t + 1] = string.char(n // 256 % 256, n % 256)
  end
  return (table.concat(t):gsub("[%z\1- ]+$", ""))
end

function tarn.find(route, name)
  local i = 0
  while true do
    local p = route:nth_plugin(i)
    if p:isnil() then return nil end
    if p:display_name() == name or p:to_insert():plugin(0):name() == name then return p end
    i = i + 1
  end
end
