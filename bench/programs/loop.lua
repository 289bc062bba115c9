-- Twin of loop.vorn: a while loop of 10^7 passes of Int arithmetic.
local i = 0
local acc = 0
while i < 10000000 do
  acc = (acc + i * 3) % 1000003
  i = i + 1
end
print(acc)
