# Removes what the last `cmake --install` of this build tree put in place, as listed in its
# install_manifest.txt, together with the directories of daverova's own that are left empty.
# The manifest holds the paths below the prefix without DESTDIR: give the same DESTDIR again.
#   [DESTDIR=<staging>] cmake -DMANIFEST=<build>/install_manifest.txt -P uninstall.cmake
if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No install manifest at '${MANIFEST}': nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" installed)
set(dirs)
foreach(path IN LISTS installed)
  set(path "$ENV{DESTDIR}${path}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  list(APPEND dirs "${dir}")
endforeach()
# Directories whose path names daverova (share/daverova/..., share/doc/daverova/...), deepest
# first, and only while empty.
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(dir IN LISTS dirs)
  while(dir MATCHES "/daverova(/|$)" AND IS_DIRECTORY "${dir}")
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE "${dir}") # empty, as just checked
    message(STATUS "Removing directory: ${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
