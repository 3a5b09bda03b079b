# The version is written once, in CMakeLists.txt, and configured into what
# the build makes. What cannot be configured (the README, read as it stands
# in the tree, and any version still written by hand) must name the same
# version: a name joined to a version (torvil-X.Y-…, ТОРВИЛ_X.Y) or a
# VERSION=X.Y argument that differs from the project's fails here.
#   cmake -DSOURCE_DIR=<tree> -DVERSION=<project version> -P version_check.cmake
if(NOT SOURCE_DIR OR NOT VERSION)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -DVERSION=<version> -P version_check.cmake")
endif()

set(number "[0-9]+\\.[0-9]+(\\.[0-9]+)*")
set(named "([Tt][Oo][Rr][Vv][Ii][Ll]|ТОРВИЛ)[-_ ]${number}|VERSION=${number}")

# Build folders, the tables, the screenshots and the fuzz seeds hold no
# hand-written version.
file(GLOB top RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(FILTER top EXCLUDE REGEX "^(build.*|\\.git|data|docs)$")
set(files)
foreach(entry ${top})
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry})
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${entry}/*)
    list(APPEND files ${found})
  else()
    list(APPEND files ${entry})
  endif()
endforeach()
list(FILTER files EXCLUDE REGEX "^tests/fuzz/corpus/|\\.(png|ico)$|(^|/)__pycache__/")

set(stale)
set(readme_names 0)
foreach(file ${files})
  file(READ ${SOURCE_DIR}/${file} text)
  string(REGEX MATCHALL "${named}" matches "${text}")
  foreach(match ${matches})
    string(REGEX MATCH "${number}$" written "${match}")
    if(NOT written STREQUAL VERSION)
      list(APPEND stale "${file}: \"${match}\"")
    elseif(file STREQUAL "README.md")
      math(EXPR readme_names "${readme_names} + 1")
    endif()
  endforeach()
endforeach()

if(stale)
  list(JOIN stale "\n  " listed)
  message(FATAL_ERROR "written by hand with another version than the project's ${VERSION}:\n  ${listed}")
endif()
# Without this, a README whose names no longer match the pattern would pass unseen.
if(readme_names EQUAL 0)
  message(FATAL_ERROR "README.md names no download of version ${VERSION}")
endif()
message(STATUS "every hand-written version is the project's ${VERSION} (README: ${readme_names} names)")
