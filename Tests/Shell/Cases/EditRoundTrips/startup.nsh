map -r > nul
fs1:
edit CRLF.TXT
edit LF.TXT
edit CR.TXT
edit MIXED.TXT
edit NOEND.TXT
edit EMPTY.TXT
edit BYTES.BIN
edit UCS2.TXT
edit BIG.TXT
edit UCS2.TXT
edit LF.TXT
echo last edit ended with %lasterror%
