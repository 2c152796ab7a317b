# Puts a skin together from a base skin and the skin's own files (cmake -P, at build time):
#
#   cmake -DBASE=skins/default -DOUT=build/skins/default -DNAME=default -P assemble_skin.cmake
#   cmake -DBASE=build/skins/default -DOWN=skins/php -DOUT=build/skins/php -DNAME=PHP -P assemble_skin.cmake
#
# OUT receives every file of BASE that OWN does not replace, then every file of OWN (OWN is
# optional). OWN replaces a base file of the same name, and a base page X.html where it has
# X.php (the title bars of the PHP skin), so that the output plan finds one template for each
# name. The folder script/ of BASE holds the parts of the skin's script: they are joined in the
# order of their names into script.include. The base files' header comment ("<!-- daverova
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

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
foreach(f IN LISTS base_files)
  string(REGEX REPLACE "\\.html$" ".php" php_twin "${f}")
  if(f IN_LIST own_files OR php_twin IN_LIST own_files)
    continue()
  endif()
  file(READ "${BASE}/${f}" text)
  string(REPLACE "<!-- daverova default skin." "<!-- daverova ${NAME} skin." text "${text}")
  file(WRITE "${OUT}/${f}" "${text}")
endforeach()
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
endif()
foreach(f IN LISTS own_files)
  file(COPY "${OWN}/${f}" DESTINATION "${OUT}")
endforeach()
