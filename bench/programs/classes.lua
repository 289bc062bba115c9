-- Twin of classes.vorn: a 2-field instance built every pass, two chained
-- methods each answering a new instance, a method reading a field.
local Point = {}
Point.__index = Point

function Point.new(x, w)
  return setmetatable({x = x, w = w}, Point)
end

function Point:shift(d) return Point.new(self.x + d, self.w) end
function Point:heavier() return Point.new(self.x, self.w + 1) end
function Point:weight() return self.w end

local function main()
  local i = 0
  local acc = 0
  while i < 1500000 do
    local p = Point.new(i, i % 7)
    local q = p:shift(3):heavier()
    acc = (acc + q.x * q:weight()) % 1000003
    i = i + 1
  end
  print(acc)
end

main()
