-- Twin of calc.vorn: many short arithmetic texts parsed by a hand-written
-- recursive-descent parser into a tree of tables, each tree walked to its
-- value.
local function num(k)
  return tostring((k * 7919 + 13) % 1000)
end

local function factor(k)
  if k % 7 == 3 then
    return "(" .. num(k) .. " - " .. num(k + 1) .. " + " .. num(k + 2) .. ")"
  end
  return num(k)
end

local function term(k)
  if k % 3 == 0 then
    return factor(k) .. " * " .. factor(k * 5 + 1)
  end
  return factor(k)
end

local function expr(i)
  local s = term(i * 31)
  for j = 1, i % 6 do
    s = s .. ((i + j) % 2 == 0 and " + " or "-") .. term(i * 31 + j * 17)
  end
  return s
end

-- expr: {kind = "expr", term, {op, term}, ...}; term: {kind = "term",
-- factor, ...}; factor: {kind = "num", text} or a nested expr.
local Parser = {}
Parser.__index = Parser

function Parser:skip()
  self.pos = select(2, string.find(self.text, "^[ \t\n\r]*", self.pos)) + 1
end

function Parser:peek()
  self:skip()
  return string.sub(self.text, self.pos, self.pos)
end

function Parser:expr()
  local node = {kind = "expr", self:term()}
  while true do
    local c = self:peek()
    if c ~= "+" and c ~= "-" then break end
    self.pos = self.pos + 1
    node[#node + 1] = {c, self:term()}
  end
  return node
end

function Parser:term()
  local node = {kind = "term", self:factor()}
  while self:peek() == "*" do
    self.pos = self.pos + 1
    node[#node + 1] = self:factor()
  end
  return node
end

function Parser:factor()
  if self:peek() == "(" then
    self.pos = self.pos + 1
    local e = self:expr()
    if self:peek() ~= ")" then error("expected )") end
    self.pos = self.pos + 1
    return e
  end
  local start, stop = string.find(self.text, "^%d+", self.pos)
  if not start then error("expected a number") end
  self.pos = stop + 1
  return {kind = "num", string.sub(self.text, start, stop)}
end

local function parse(text)
  local p = setmetatable({text = text, pos = 1}, Parser)
  local ok, tree = pcall(p.expr, p)
  if not ok then return nil end
  p:skip()
  if p.pos == #text + 1 then return tree end
  return nil
end

local function evaluate(node)
  if node.kind == "num" then
    return math.tointeger(tonumber(node[1]))
  end
  local v = evaluate(node[1])
  if node.kind == "term" then
    for n = 2, #node do v = v * evaluate(node[n]) end
    return v
  end
  for n = 2, #node do
    local op, t = node[n][1], node[n][2]
    if op == "+" then v = v + evaluate(t) else v = v - evaluate(t) end
  end
  return v
end

local function main()
  local total, parsed = 0, 0
  for i = 0, 149999 do
    local text = expr(i)
    local tree = parse(text)
    if tree == nil then
      print("no parse: " .. text)
    else
      local v = evaluate(tree)
      total = total + v
      parsed = parsed + 1
      if i < 4 then print(text .. " = " .. v) end
    end
  end
  print(parsed .. " parsed, total " .. total)
end

main()
