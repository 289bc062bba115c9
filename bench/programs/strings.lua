-- Twin of strings.vorn: text operations on a text of 524288 words built by
-- doubling: .., gsub with a template, split, concat, upper, lines and a
-- list of code points.
local function split(s, sep)
  local out, start = {}, 1
  while true do
    local i, j = string.find(s, sep, start, true)
    if not i then break end
    out[#out + 1] = string.sub(s, start, i - 1)
    start = j + 1
  end
  out[#out + 1] = string.sub(s, start)
  return out
end

local s = "alpha beta gamma delta "
for i = 0, 16 do
  s = s .. string.gsub(s, " ", i .. " ")
end
local words = split(string.match(s, "^%s*(.-)%s*$"), " ")
local joined = table.concat(words, ",")
local replaced = string.gsub(string.upper(joined), "A(%d)", "x%1")
local parts = split(replaced, ",")
local rows = {}
for line in string.gmatch(table.concat(parts, "\n") .. "\n", "(.-)\n") do
  rows[#rows + 1] = line
end
print(#parts)
print(#rows)
local points = {}
for _, c in utf8.codes(string.lower(table.concat(rows, ""))) do
  points[#points + 1] = utf8.char(c)
end
print(#points)
