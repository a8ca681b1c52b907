# Embeds the page and the application configuration in a target as a GResource bundle:
#   /app/config.json   the configuration (identity, windows, page capability)
#   /app/assets/...    the page's files, served as <scheme>://<host>/...
# The bundle's C file defines `<C_NAME>_get_resource()`.

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(tessivo_embed_assets target)
  cmake_parse_arguments(ARG "" "C_NAME;ASSETS;CONFIG" "" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${ARG_C_NAME})
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ARG_ASSETS}/*)

  set(entries "")
  foreach(file IN LISTS asset_files)
    file(RELATIVE_PATH alias ${ARG_ASSETS} ${file})
    string(APPEND entries "    <file alias=\"${alias}\">${file}</file>\n")
  endforeach()
  set(xml ${work}/bundle.gresource.xml)
  # file(CONFIGURE) rewrites the list only when it changed, so an unchanged page is not
  # compiled again.
  file(CONFIGURE OUTPUT ${xml} @ONLY CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/app\">
    <file alias=\"config.json\">${ARG_CONFIG}</file>
  </gresource>
  <gresource prefix=\"/app/assets\">
${entries}  </gresource>
</gresources>
")

  set(source ${work}/bundle.c)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${GLIB_COMPILE_RESOURCES} --target=${source} --generate-source
            --c-name ${ARG_C_NAME} ${xml}
    DEPENDS ${xml} ${ARG_CONFIG} ${asset_files}
    COMMENT "Embedding the page from ${ARG_ASSETS}"
    VERBATIM)
  # The generated file holds the page as one long literal.
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-Wno-overlength-strings")
  target_sources(${target} PRIVATE ${source})
endfunction()

# The product's bundle: the front end's build output when it exists, else the small page of
# config/fallback that exercises the bridge.
file(GLOB tessivo_ui_dist CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/dist/index.html)
if(tessivo_ui_dist)
  set(tessivo_page_dir ${PROJECT_SOURCE_DIR}/ui/dist)
else()
  set(tessivo_page_dir ${PROJECT_SOURCE_DIR}/config/fallback)
endif()
tessivo_embed_assets(tessivo_lib C_NAME tessivo_assets ASSETS ${tessivo_page_dir}
                     CONFIG ${PROJECT_SOURCE_DIR}/config/app.json)
