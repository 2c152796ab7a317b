# Puts a skin together from a base skin and the skin's own files (cmake -P, at build time):
#
#   cmake -DBASE=skins/default -DOWN=skins/php -DOUT=build/skins/php -DNAME=PHP -P assemble_skin.cmake
#
# OUT receives every file of BASE that OWN does not replace, then every file of OWN. OWN
# replaces a base file of the same name, and a base page X.html where it has X.php (the title
# bars of the PHP skin), so that the output plan finds one template for each name. The base
# files' header comment ("<!-- daverova default skin.") names the skin NAME. OUT is made anew,
# so a file removed from either source does not linger.
cmake_minimum_required(VERSION 3.16)
foreach(var BASE OWN OUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "assemble_skin.cmake: -D${var}=... missing")
  endif()
endforeach()
foreach(var BASE OWN OUT)
  get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()

# The CMake files of a skin's folder wire it into the build; they are not templates.
file(GLOB own_files RELATIVE "${OWN}" "${OWN}/*")
list(FILTER own_files EXCLUDE REGEX "(^CMakeLists\\.txt|\\.cmake)$")
file(GLOB base_files RELATIVE "${BASE}" "${BASE}/*")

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
foreach(f IN LISTS own_files)
  file(COPY "${OWN}/${f}" DESTINATION "${OUT}")
endforeach()
