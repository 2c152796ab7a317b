# Adds the page view for browsers without a PDF viewer to a built skin (cmake -P, at build
# time, after assemble_skin.cmake):
#
#   cmake -DSOURCE=skins/pageview -DSKIN=build/skins/default -P add_pageview.cmake
#
# SKIN/assets/ receives the view's module and styles from SOURCE and, from the pinned
# pdfjs-dist package that npm ci installs in SOURCE/node_modules (scripts/install-deps
# --build), only what the view loads: the module build of pdf.js, its worker and the
# licence, in SKIN/assets/pdfjs/. The legacy build is taken, which runs in browsers a few
# years old (the web views of older phones) for about a tenth more bytes. The skin's script
# imports the module (skins/default/script/35-pageview.js).
cmake_minimum_required(VERSION 3.16)
foreach(var SOURCE SKIN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "add_pageview.cmake: -D${var}=... missing")
  endif()
endforeach()

set(pdfjs "${SOURCE}/node_modules/pdfjs-dist")
set(wanted_version "")
file(READ "${SOURCE}/package.json" manifest)
string(REGEX MATCH "\"pdfjs-dist\": *\"([^\"]+)\"" _ "${manifest}")
set(wanted_version "${CMAKE_MATCH_1}")
if(NOT EXISTS "${pdfjs}/package.json")
  message(FATAL_ERROR "pdfjs-dist ${wanted_version} is not installed in ${SOURCE}/node_modules: "
                      "run scripts/install-deps --build (npm ci there)")
endif()
file(READ "${pdfjs}/package.json" installed)
string(REGEX MATCH "\"version\": *\"([^\"]+)\"" _ "${installed}")
if(NOT CMAKE_MATCH_1 STREQUAL wanted_version)
  message(FATAL_ERROR "pdfjs-dist ${CMAKE_MATCH_1} is installed in ${SOURCE}/node_modules, "
                      "${wanted_version} is wanted: run scripts/install-deps --build (npm ci there)")
endif()

set(out "${SKIN}/assets")
file(REMOVE_RECURSE "${out}/pdfjs")
file(MAKE_DIRECTORY "${out}/pdfjs")
file(COPY "${SOURCE}/pageview.js" "${SOURCE}/pageview.css" DESTINATION "${out}")
# Named .js: a module script is refused unless it comes as JavaScript, and static hosts know
# .js where some (nginx's stock mime.types) do not know .mjs.
configure_file("${pdfjs}/legacy/build/pdf.min.mjs" "${out}/pdfjs/pdf.min.js" COPYONLY)
configure_file("${pdfjs}/legacy/build/pdf.worker.min.mjs" "${out}/pdfjs/pdf.worker.min.js" COPYONLY)
configure_file("${pdfjs}/LICENSE" "${out}/pdfjs/LICENSE" COPYONLY)
