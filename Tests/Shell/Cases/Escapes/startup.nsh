fs0:
probe one^ argument
probe ^"not quoted^"
probe a^|b "c|d"
probe ^^caret
probe 100^%
