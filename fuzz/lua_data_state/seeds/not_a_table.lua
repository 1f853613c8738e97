array = "not a table"
