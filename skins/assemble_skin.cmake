# Puts a skin together from a base skin and the skin's own files (cmake -P, at build time):
#
#   cmake -DBASE=skins/default -DOUT=build/skins/default -DNAME=default -P assemble_skin.cmake
#   cmake -DBASE=build/skins/default -DOWN=skins/php -DOUT=build/skins/php -DNAME=PHP -P assemble_skin.cmake
#
# OUT receives every file of BASE that OWN does not replace, then every file of OWN (OWN is
# optional). OWN replaces a base file of the same name, and a base page X.html where it has
# X.php (the title bars of the PHP skin), so that the output plan finds one template for each
# name; the base pages that embed a bar which OWN replaces so embed OWN's (pg_NNNN.head.html
# becomes pg_NNNN.head.php where OWN has page.head.php). The folder script/ of BASE holds the parts of the skin's script: they are joined in the
# order of their names into assets/daverova.js, which the pages load, and script.include (the
# script include that daverova writes, for skins of before). The folder bars/ holds the title
# bars: bars.cmake lists them, each made from bar.html; the folder entries/ likewise the entry
# pages of the two views, from entry.html; the folder pages/ the two views of a page, from
# page.html. Any other folder of BASE (assets/: the
# stylesheet) is copied as it is. The base files' header comment ("<!-- daverova
# default skin.") names the skin NAME. OUT is made anew, so a file removed from either source
# does not linger.
cmake_minimum_required(VERSION 3.16)
foreach(var BASE OUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "assemble_skin.cmake: -D${var}=... missing")
  endif()
endforeach()
foreach(var BASE OWN OUT)
  if(DEFINED ${var})
    get_filename_component(${var} "${${var}}" ABSOLUTE)
  endif()
endforeach()

# The CMake files of a skin's folder wire it into the build; they are not templates.
set(own_files)
if(DEFINED OWN)
  file(GLOB own_files RELATIVE "${OWN}" "${OWN}/*")
  list(FILTER own_files EXCLUDE REGEX "(^CMakeLists\\.txt|\\.cmake)$")
endif()
file(GLOB base_files LIST_DIRECTORIES false RELATIVE "${BASE}" "${BASE}/*")

# The bars OWN replaces, as the pages name them: page.head.php gives %%THIS%%.head.html (and
# pg_NNNN.head.html in comments), index.toc.head.php gives index.toc.head.html.
set(bar_names)
foreach(f IN LISTS own_files)
  if(f MATCHES "^(page|index)(.*)\\.head\\.php$")
    if(CMAKE_MATCH_1 STREQUAL "page")
      list(APPEND bar_names "%%THIS%%${CMAKE_MATCH_2}.head" "pg_NNNN${CMAKE_MATCH_2}.head")
    else()
      list(APPEND bar_names "index${CMAKE_MATCH_2}.head")
    endif()
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
foreach(f IN LISTS base_files)
  string(REGEX REPLACE "\\.html$" ".php" php_twin "${f}")
  if(f IN_LIST own_files OR php_twin IN_LIST own_files)
    continue()
  endif()
  file(READ "${BASE}/${f}" text)
  string(REPLACE "<!-- daverova default skin." "<!-- daverova ${NAME} skin." text "${text}")
  foreach(bar IN LISTS bar_names)
    string(REPLACE "${bar}.html" "${bar}.php" text "${text}")
  endforeach()
  file(WRITE "${OUT}/${f}" "${text}")
endforeach()
# A file made from a template: OUT/FILE is `template` with each @SLOT@ filled from the
# caller's variable SLOT, unless OWN replaces the file.
function(fill_template FILE template)
  string(REGEX REPLACE "\\.html$" ".php" php_twin "${FILE}")
  if(FILE IN_LIST own_files OR php_twin IN_LIST own_files)
    return()
  endif()
  string(CONFIGURE "${template}" text @ONLY)
  string(REPLACE "<!-- daverova default skin." "<!-- daverova ${NAME} skin." text "${text}")
  file(WRITE "${OUT}/${FILE}" "${text}")
endfunction()
# The title bars from their one template, the entry pages of the two views from theirs, and
# the two views of a page from theirs.
function(bar FILE COMMENT TITLE FINAL SUFFIX HOME LABEL PAGES OTHER OTHER_NAME)
  fill_template("${FILE}" "${bar_template}")
endfunction()
function(entry FILE COMMENT TITLE SUFFIX BAR BODY BODY_TITLE)
  fill_template("${FILE}" "${entry_template}")
endfunction()
function(page_view FILE COMMENT TITLE VIEW CONTENTS BEFORE AFTER)
  fill_template("${FILE}" "${page_template}")
endfunction()
if(IS_DIRECTORY "${BASE}/bars")
  file(READ "${BASE}/bars/bar.html" bar_template)
  include("${BASE}/bars/bars.cmake")
endif()
if(IS_DIRECTORY "${BASE}/entries")
  file(READ "${BASE}/entries/entry.html" entry_template)
  include("${BASE}/entries/entries.cmake")
endif()
if(IS_DIRECTORY "${BASE}/pages")
  file(READ "${BASE}/pages/page.html" page_template)
  include("${BASE}/pages/pages.cmake")
endif()

# The script from its parts (their names sort in the order they are joined).
if(IS_DIRECTORY "${BASE}/script" AND NOT "script.include" IN_LIST own_files)
  file(GLOB parts LIST_DIRECTORIES false "${BASE}/script/*.js")
  if(NOT parts)
    message(FATAL_ERROR "assemble_skin.cmake: ${BASE}/script holds no part (*.js)")
  endif()
  set(script "")
  foreach(part IN LISTS parts)
    file(READ "${part}" text)
    string(APPEND script "${text}")
  endforeach()
  file(WRITE "${OUT}/script.include" "${script}")
  file(WRITE "${OUT}/assets/daverova.js" "${script}")
endif()
file(GLOB base_entries LIST_DIRECTORIES true RELATIVE "${BASE}" "${BASE}/*")
foreach(d IN LISTS base_entries)
  if(IS_DIRECTORY "${BASE}/${d}" AND NOT d STREQUAL "script" AND NOT d STREQUAL "bars" AND NOT d STREQUAL "entries"
     AND NOT d STREQUAL "pages")
    file(COPY "${BASE}/${d}" DESTINATION "${OUT}")
  endif()
endforeach()
foreach(f IN LISTS own_files)
  file(COPY "${OWN}/${f}" DESTINATION "${OUT}")
endforeach()
