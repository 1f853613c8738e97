local s = ("a"):rep(200) array = { s:find(("a*"):rep(10) .. "b") }
