probe four | nosuch
