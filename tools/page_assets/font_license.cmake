# cmake -DLICENSE=<fonts/OFL.txt> -DOUT=<font-license.mjs> -P font_license.cmake
#
# Writes the page module that carries the typeface's licence text, so About shows exactly the file that
# is served beside the fonts, character for character.
foreach(var LICENSE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "font_license: ${var} is not set")
  endif()
endforeach()
file(READ "${LICENSE}" text)
# A JavaScript string literal: backslashes first, then quotes and the characters that end a line
# (U+2028 and U+2029 may stand in a string literal as they are).
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\r" "\\r" text "${text}")
string(REPLACE "\n" "\\n" text "${text}")
string(REPLACE "\t" "\\t" text "${text}")
file(WRITE "${OUT}" "// Generated at build time from fonts/OFL.txt.\nexport const FONT_LICENSE = \"${text}\";\n")
