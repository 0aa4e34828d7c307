local function add1(x) return x + 1 end
local f = add1
local acc = 0
for i = 1, 1000000 do acc = f(acc) end
assert(acc == 1000000)
