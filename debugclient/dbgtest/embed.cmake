# Writes the bytes of IN as a C++ array in OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Made at build time from dbgtest.uof.\n"
  "extern const unsigned char dbgtest_image[] = {${bytes}};\n"
  "extern const unsigned int dbgtest_image_size = ${size};\n")
