array = { "unterminated
