error("stop")
