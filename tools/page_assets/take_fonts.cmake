# cmake -DPACKAGE=<node_modules/source-serif> -DLOCK=<package-lock.json> -DOUT=<folder> -P take_fonts.cmake
#
# Takes the page's typeface from the npm package unchanged (two variable WOFF2 files and the licence)
# and writes fonts/provenance.json from what it took, so the served bytes can always be traced back.
foreach(var PACKAGE LOCK OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "take_fonts: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${PACKAGE}/package.json")
  message(FATAL_ERROR "take_fonts: ${PACKAGE} is missing; run scripts/install-deps.sh (npm ci) first")
endif()

file(READ "${PACKAGE}/package.json" package_json)
string(JSON name GET "${package_json}" name)
string(JSON version GET "${package_json}" version)
string(JSON license GET "${package_json}" license)
string(JSON repository GET "${package_json}" repository url)
if(NOT name STREQUAL "source-serif" OR NOT version STREQUAL "4.5.1")
  message(FATAL_ERROR "take_fonts: expected source-serif 4.5.1, found ${name} ${version}")
endif()
file(READ "${LOCK}" lock_json)
string(JSON integrity GET "${lock_json}" packages "node_modules/source-serif" integrity)

# An upstream repository written as "git+https://host/path.git#branch" names the branch after "#".
string(REGEX REPLACE "^git\\+" "" repository "${repository}")
set(ref "")
if(repository MATCHES "^([^#]*)#(.+)$")
  set(repository "${CMAKE_MATCH_1}")
  set(ref "${CMAKE_MATCH_2}")
endif()
string(REGEX REPLACE "\\.git$" "" repository "${repository}")

set(files
  "SourceSerif4-Roman.woff2|WOFF2/VAR/SourceSerif4Variable-Roman.ttf.woff2"
  "SourceSerif4-Italic.woff2|WOFF2/VAR/SourceSerif4Variable-Italic.ttf.woff2"
  "OFL.txt|LICENSE.md")

file(MAKE_DIRECTORY "${OUT}")
set(entries "")
foreach(pair ${files})
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 served)
  list(GET pair 1 source)
  file(COPY_FILE "${PACKAGE}/${source}" "${OUT}/${served}" ONLY_IF_DIFFERENT)
  file(SHA256 "${OUT}/${served}" digest)
  file(SIZE "${OUT}/${served}" size)
  if(entries)
    string(APPEND entries ",\n")
  endif()
  string(APPEND entries "    {\n      \"file\": \"fonts/${served}\",\n      \"source\": \"${name}@${version}/${source}\",\n"
                        "      \"sha256\": \"${digest}\",\n      \"size\": ${size}\n    }")
endforeach()

# The npm package does not name the commit it was built from; the record says so rather than guess.
string(CONCAT provenance "{\n  \"project\": \"Source Serif 4\",\n  \"package\": \"${name}@${version}\",\n"
               "  \"packageIntegrity\": \"${integrity}\",\n  \"license\": \"${license}\",\n"
               "  \"repository\": \"${repository}\",\n  \"ref\": \"${ref}\",\n  \"commit\": null,\n"
               "  \"files\": [\n${entries}\n  ]\n}\n")
file(WRITE "${OUT}/provenance.json" "${provenance}")
