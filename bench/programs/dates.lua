-- Twin of dates.vorn: gsub with a function over every date of a 54 MB text.
local function pad2(n)
  if n < 10 then return "0" .. n else return tostring(n) end
end

local function count_split(s, sep)
  local n, start = 1, 1
  while true do
    local i, j = string.find(s, sep, start, true)
    if not i then return n end
    n = n + 1
    start = j + 1
  end
end

local function main()
  local chunk = ""
  for i = 0, 999 do
    local y = 1990 + i % 35
    local m = 1 + i % 12
    local d = 1 + i % 28
    chunk = chunk .. "entry " .. i .. " on " .. y .. "-" .. pad2(m) .. "-" .. pad2(d) .. " ok;\n"
  end
  local text = chunk
  for _ = 0, 10 do
    text = text .. text
  end
  local date = "(%d%d%d%d)%-(%d%d)%-(%d%d)"
  local out = string.gsub(text, date, function(ys, ms, ds)
    local y = math.tointeger(tonumber(ys))
    local m = math.tointeger(tonumber(ms))
    local d = math.tointeger(tonumber(ds))
    return d .. "/" .. m .. "/" .. (y + 1)
  end)
  print(count_split(out, "/2000 "))
  print(count_split(out, "/1/"))
  print((string.gsub("on 2024-02-29 and 1999-12-31", date, function(_, _, d) return "<" .. d .. ">" end)))
end

main()
