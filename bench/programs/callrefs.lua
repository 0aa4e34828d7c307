local function step(x, acc)
  local double = x * 2
  return acc + double + 1
end
local f = step
local acc = 0
for i = 0, 999999 do acc = f(i % 2, acc) end
assert(acc == 2000000)
