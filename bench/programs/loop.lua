local function run()
  local sum = 0
  local i = 1
  while i <= 3000000 do
    sum = sum + i
    i = i + 1
  end
  return sum
end
assert(run() == 4500001500000)
