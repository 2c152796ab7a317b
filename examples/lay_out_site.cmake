# Lays out a site directory from the bundled example and a skin, runs daverova in it and prints
# the path of the site's entry page.
#   cmake -DDAVEROVA=<binary> -DSOURCE_DIR=<repository> -DSITE_DIR=<output directory>
#         -DSKIN_DIR=<skin as built, build/skins/default>
#         [-DFULL_PDF=<first argument>] [-DINDEX=<daverova-index binary>] -P lay_out_site.cmake
# The site directory is removed and laid out anew: the page PDFs, the whole PDF and
# doc_data.txt of examples/, the skin as templates/ and its static files as assets/.
foreach(var DAVEROVA SOURCE_DIR SITE_DIR SKIN_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "lay_out_site.cmake: ${var} is not set")
  endif()
endforeach()

get_filename_component(DAVEROVA "${DAVEROVA}" ABSOLUTE)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
get_filename_component(SITE_DIR "${SITE_DIR}" ABSOLUTE)
get_filename_component(SKIN_DIR "${SKIN_DIR}" ABSOLUTE)

file(REMOVE_RECURSE "${SITE_DIR}")
file(MAKE_DIRECTORY "${SITE_DIR}")
file(GLOB example_files "${SOURCE_DIR}/examples/*.pdf" "${SOURCE_DIR}/examples/doc_data.txt")
file(COPY ${example_files} DESTINATION "${SITE_DIR}")
file(COPY "${SKIN_DIR}/" DESTINATION "${SITE_DIR}/templates")
# The skin's static files (stylesheet and script), which the pages load from assets/.
if(IS_DIRECTORY "${SKIN_DIR}/assets")
  file(COPY "${SKIN_DIR}/assets" DESTINATION "${SITE_DIR}")
endif()

set(args)
if(DEFINED FULL_PDF AND NOT FULL_PDF STREQUAL "")
  set(args "${FULL_PDF}")
endif()
execute_process(COMMAND "${DAVEROVA}" ${args} WORKING_DIRECTORY "${SITE_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "daverova failed in ${SITE_DIR} (exit status ${rc})")
endif()
# The search index, when the companion is built: the title bars then show a search field.
if(DEFINED INDEX AND NOT INDEX STREQUAL "")
  execute_process(COMMAND "${INDEX}" WORKING_DIRECTORY "${SITE_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "daverova-index failed in ${SITE_DIR} (exit status ${rc})")
  endif()
endif()
message(STATUS "Site ready: ${SITE_DIR}/index.html")
