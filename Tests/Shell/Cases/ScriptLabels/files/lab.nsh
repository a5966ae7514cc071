:top
probe line-2
  :indented label
@probe quiet
^:escaped label
probe a^:b
