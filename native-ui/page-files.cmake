# Page files made at build time, included by tools/CMakeLists.txt: the typeface taken unchanged from
# the npm package source-serif with a record of what was taken, the room picture rendered from our own
# drawing, and the modules written from data files (the typeface's licence, the brand table, the
# commands that rewrite the record).
find_program(VESMAR_RSVG_CONVERT rsvg-convert REQUIRED)

set(page_fonts ${VESMAR_PAGE_GENERATED}/fonts)
set(font_package ${PROJECT_SOURCE_DIR}/node_modules/source-serif)
set(font_files SourceSerif4-Roman.woff2 SourceSerif4-Italic.woff2 OFL.txt provenance.json)
list(TRANSFORM font_files PREPEND ${page_fonts}/ OUTPUT_VARIABLE font_outputs)
add_custom_command(
  OUTPUT ${font_outputs}
  COMMAND ${CMAKE_COMMAND} -DPACKAGE=${font_package} -DLOCK=${PROJECT_SOURCE_DIR}/package-lock.json
          -DOUT=${page_fonts} -P ${PROJECT_SOURCE_DIR}/tools/page_assets/take_fonts.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/page_assets/take_fonts.cmake ${PROJECT_SOURCE_DIR}/package-lock.json
  COMMENT "Taking the page's typeface from source-serif"
  VERBATIM)
foreach(file ${font_files})
  vesmar_page_file(fonts/${file} ${page_fonts}/${file})
endforeach()

set(room_picture ${VESMAR_PAGE_GENERATED}/assets/save-room.png)
add_custom_command(
  OUTPUT ${room_picture}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VESMAR_PAGE_GENERATED}/assets
  # An opaque background keeps the picture 8-bit RGB, without an alpha channel.
  COMMAND ${VESMAR_RSVG_CONVERT} --width 1672 --height 941 --background-color "#0b0a08"
          --output ${room_picture} ${VESMAR_UI_DIR}/sources/save-room.svg
  DEPENDS ${VESMAR_UI_DIR}/sources/save-room.svg
  COMMENT "Drawing the sign-in room picture"
  VERBATIM)
vesmar_page_file(assets/save-room.png ${room_picture})

# The licence text as a page module, the same bytes in both language sets.
set(font_license_module ${VESMAR_PAGE_GENERATED}/font-license.mjs)
add_custom_command(
  OUTPUT ${font_license_module}
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${page_fonts}/OFL.txt -DOUT=${font_license_module}
          -P ${PROJECT_SOURCE_DIR}/tools/page_assets/font_license.cmake
  DEPENDS ${page_fonts}/OFL.txt ${PROJECT_SOURCE_DIR}/tools/page_assets/font_license.cmake
  COMMENT "Writing the typeface's licence as a page module"
  VERBATIM)
foreach(served font-license.mjs locales/nl/font-license.mjs locales/en/font-license.mjs)
  vesmar_page_file(${served} ${font_license_module})
endforeach()

# A page module that a generator of tools/page_assets/ writes from one data file; it carries no text to
# translate, so both language sets serve the same bytes.
macro(vesmar_data_module module generator data comment)
  add_custom_command(
    OUTPUT ${VESMAR_PAGE_GENERATED}/${module}
    COMMAND ${VESMAR_NODE} ${PROJECT_SOURCE_DIR}/tools/page_assets/${generator} ${data}
            ${VESMAR_PAGE_GENERATED}/${module}
    DEPENDS ${data} ${PROJECT_SOURCE_DIR}/tools/page_assets/${generator}
            ${PROJECT_SOURCE_DIR}/tools/page_assets/module_from_data.mjs
    COMMENT ${comment}
    VERBATIM)
  foreach(served ${module} locales/nl/${module} locales/en/${module})
    vesmar_page_file(${served} ${VESMAR_PAGE_GENERATED}/${module})
  endforeach()
endmacro()

# The brand table, from the same service-brands.json that the native side compiles in.
vesmar_data_module(service-brands.mjs service_brands.mjs ${VESMAR_UI_DIR}/service-brands.json
                   "Writing the brand table as a page module")
# The commands by which the host itself rewrites the vault record, from the command table that the
# permission list and the dispatcher's list are made from.
vesmar_data_module(record-writers.mjs record_writers.mjs ${VESMAR_UI_DIR}/config/commands.json
                   "Writing the commands that rewrite the record as a page module")
