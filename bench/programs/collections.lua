-- Twin of collections.vorn: lists and tables over 524288 words built by
-- doubling: the last six code points of each counted into a table, lookups,
-- sorting of ints, of strings and of keys by count, map, filter, join, sum.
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

local function points(w)
  local out = {}
  for _, c in utf8.codes(w) do out[#out + 1] = utf8.char(c) end
  return out
end

local s = "alpha beta gamma delta "
for i = 0, 16 do
  s = s .. string.gsub(s, " ", i .. " ")
end
local words = split(string.match(s, "^%s*(.-)%s*$"), " ")
local keys = {}
for n, w in ipairs(words) do
  local cs = points(w)
  local last = {}
  for k = #cs, math.max(1, #cs - 5), -1 do last[#last + 1] = cs[k] end
  keys[n] = table.concat(last)
end
local counts, distinct = {}, 0
for _, k in ipairs(keys) do
  local c = counts[k]
  if c == nil then distinct = distinct + 1; c = 0 end
  counts[k] = c + 1
end
local hits = 0
for _, k in ipairs(keys) do
  if counts[k] ~= nil then hits = hits + counts[k] end
end
local lens = {}
for n, w in ipairs(words) do lens[n] = #points(w) * 7919 % 1009 end
table.sort(lens)
local byCount = {}
for k in pairs(counts) do byCount[#byCount + 1] = k end
-- table.sort is not stable: ties on the count fall back to the key.
table.sort(byCount, function(a, b)
  if counts[a] ~= counts[b] then return counts[a] < counts[b] end
  return a < b
end)
local big, sum = 0, 0
for _, v in ipairs(lens) do
  if v > 500 then big = big + 1 end
  sum = sum + v
end
print(hits)
print(string.format("[%d, %d, %d]", distinct, big, sum))
print(table.concat({byCount[#byCount], byCount[#byCount - 1], byCount[#byCount - 2]}, ","))
table.sort(words)
print(words[1] .. "," .. words[2])
